// Whether the host still keeps a secondary window out of screen captures: the strict check of the host's answer,
// its texts, and the watch that asks again every few seconds and draws the badge and the warning.
import { useEffect, useState } from "react";
import { desktopBridge, Icon, isOneOf, isRecord } from "../foundation";

export const CAPTURE_PROTECTION_STATES = ["active", "limited", "lost", "unavailable"] as const;
export type CaptureProtectionStatus = {
  state: (typeof CAPTURE_PROTECTION_STATES)[number];
  capture_excluded: boolean;
  best_effort: true;
  warning_code: string | null;
};

export const CAPTURE_PROTECTION_POLL_MS = 5_000;

export const UNAVAILABLE_CAPTURE_PROTECTION: CaptureProtectionStatus = {
  state: "unavailable",
  capture_excluded: false,
  best_effort: true,
  warning_code: "capture_protection_unavailable",
};

// Fields that disagree with each other (an excluded window that is not "active", an "active" one with a warning)
// refuse the whole answer: the page never claims more protection than the host proved.
export function checkCaptureProtectionStatus(value: unknown): CaptureProtectionStatus | null {
  if (!isRecord(value) || !isOneOf(value.state, CAPTURE_PROTECTION_STATES)) return null;
  const active = value.state === "active";
  if (typeof value.capture_excluded !== "boolean" || value.capture_excluded !== active) return null;
  if (value.best_effort !== true) return null;
  if (active ? value.warning_code !== null : typeof value.warning_code !== "string") return null;
  return { state: value.state, capture_excluded: value.capture_excluded, best_effort: true, warning_code: value.warning_code as string | null };
}

export function captureProtectionWarning(status: CaptureProtectionStatus): string | null {
  switch (status.state) {
    case "active":
      return null;
    case "limited":
      return "Windowsの画面共有保護は限定動作です。共有アプリによっては外部窓が映る可能性があります。録音は継続しています。";
    case "lost":
      return "外部窓の画面共有保護が解除されました。共有に映る可能性があります。録音は継続しています。";
    default:
      return "外部窓の画面共有保護を確認できません。共有に映る可能性があります。録音は継続しています。";
  }
}

export function captureProtectionTitle(status: CaptureProtectionStatus | null): string {
  if (status?.state === "active")
    return "Windowsの画面共有保護を確認しました。ただし、OSや共有アプリによる完全な非表示を保証するものではありません。";
  return (status && captureProtectionWarning(status)) ?? "画面共有保護の状態を確認できません。";
}

// The window's status, asked at mount and every five seconds while the panel lives; a refused answer keeps the
// last status, a failed call shows the unavailable one.
export function captureProtectionWatch(): CaptureProtectionStatus | null {
  const [status, setStatus] = useState<CaptureProtectionStatus | null>(null);
  useEffect(() => {
    let current = true;
    const ask = () => {
      desktopBridge.invoke("get_live_panel_capture_protection").then(
        (answer) => {
          const checked = checkCaptureProtectionStatus(answer);
          if (current && checked) setStatus(checked);
        },
        () => current && setStatus(UNAVAILABLE_CAPTURE_PROTECTION),
      );
    };
    ask();
    const timer = setInterval(ask, CAPTURE_PROTECTION_POLL_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, []);
  return status;
}

export function CaptureProtectionBadge({ status }: { status: CaptureProtectionStatus }) {
  const active = status.state === "active";
  return (
    <span
      className="companion-capture-protection"
      data-state={status.state}
      role="status"
      aria-label={"画面共有保護: " + (active ? "確認済み" : "注意")}
      title={captureProtectionTitle(status)}
    >
      <Icon name={active ? "shield" : "alert"} size={14} />
      <span>{active ? "共有保護" : "共有注意"}</span>
    </span>
  );
}

export function CaptureProtectionWarning({ status }: { status: CaptureProtectionStatus | null }) {
  const warning = status ? captureProtectionWarning(status) : null;
  if (!warning) return null;
  return (
    <p role="alert" className="companion-capture-protection-warning">
      {warning}
    </p>
  );
}
