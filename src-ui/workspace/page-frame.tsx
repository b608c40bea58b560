// The frame around every page of the main surface: sidebar, top bar and page area.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Icon, ProductMark, WordMark, clampSidebarWidth, type DisplaySettings, type IconName } from "../foundation";
import { destinationStateOf, StorageCapacityStatus, storageDestinationText, useCloudStorageStatus } from "../settings";
import { accountButtonFace, frameRootClasses, type FrameAccount } from "./frame-classes";
import type { ShownRoute } from "./routes";
import { SIDEBAR_WIDTH_MAX, SIDEBAR_WIDTH_MIN, sidebarWidthAfterDrag, sidebarWidthAfterKey } from "./sidebar-width";

type SidebarEntry = { route: ShownRoute; label: string; icon: IconName; narrow: boolean };

export const SIDEBAR_ENTRIES: readonly SidebarEntry[] = [
  { route: "home", label: "ホーム", icon: "home", narrow: false },
  { route: "record", label: "録音", icon: "mic", narrow: true },
  { route: "schedule", label: "スケジュール", icon: "calendar", narrow: false },
  { route: "notes", label: "ノート", icon: "note", narrow: true },
  { route: "upload", label: "アップロード", icon: "upload", narrow: false },
  { route: "dictionary", label: "辞書", icon: "dictionaryNav", narrow: true },
  { route: "insights", label: "インサイト", icon: "chart", narrow: false },
  { route: "settings", label: "設定", icon: "settings", narrow: true },
];

export function isCurrentEntry(entry: ShownRoute, route: ShownRoute): boolean {
  return entry === route || (entry === "notes" && route === "note") || (entry === "record" && route === "recovery");
}

export type WorkspacePageFrameProps = {
  route: ShownRoute;
  search: string;
  onSearch: (query: string) => void;
  onNavigate: (route: ShownRoute) => void;
  onOpenExternalTools: () => void;
  onOpenStorageSettings: () => void;
  onOpenNotificationSettings: () => void;
  onToggleTheme: () => void;
  customization: DisplaySettings;
  onCustomization: (settings: DisplaySettings) => boolean;
  account: FrameAccount;
  busy?: boolean;
  // The storage pieces ask the local core, so they wait for the session.
  sessionReady?: boolean;
  children?: ReactNode;
};

function currentProps(current: boolean) {
  return current ? { className: "active", "aria-current": "page" as const } : {};
}

function SidebarWidthSeparator({
  settings,
  onCustomization,
}: {
  settings: DisplaySettings;
  onCustomization: (settings: DisplaySettings) => boolean;
}) {
  const width = clampSidebarWidth(settings.sidebarWidth);
  const drag = useRef<{ startX: number; startWidth: number; pointerId: number } | null>(null);
  const latest = useRef(settings);
  latest.current = settings;
  const [dragging, setDragging] = useState(false);
  const collapsed = settings.sidebarCollapsed;

  useEffect(() => {
    if (!dragging) return;
    const end = () => {
      drag.current = null;
      setDragging(false);
    };
    window.addEventListener("blur", end);
    return () => window.removeEventListener("blur", end);
  }, [dragging]);

  const save = (next: number) => onCustomization({ ...latest.current, sidebarWidth: next, sidebarCollapsed: false });
  return (
    <div
      className="pv-sidebar-resizer"
      role="separator"
      aria-label="サイドバーの幅を変更"
      aria-orientation="vertical"
      aria-valuemin={SIDEBAR_WIDTH_MIN}
      aria-valuemax={SIDEBAR_WIDTH_MAX}
      aria-valuenow={width}
      tabIndex={collapsed ? -1 : 0}
      data-dragging={dragging ? "true" : undefined}
      onKeyDown={(event) => {
        if (collapsed) return;
        const next = sidebarWidthAfterKey(width, event.key, event.shiftKey);
        if (next === null) return;
        event.preventDefault();
        save(next);
      }}
      onPointerDown={(event) => {
        if (collapsed || event.button !== 0) return;
        event.preventDefault();
        drag.current = { startX: event.clientX, startWidth: width, pointerId: event.pointerId };
        event.currentTarget.setPointerCapture?.(event.pointerId);
        setDragging(true);
      }}
      onPointerMove={(event) => {
        const started = drag.current;
        if (!started || started.pointerId !== event.pointerId) return;
        save(sidebarWidthAfterDrag(started.startWidth, started.startX, event.clientX));
      }}
      onPointerUp={() => {
        drag.current = null;
        setDragging(false);
      }}
      onPointerCancel={() => {
        drag.current = null;
        setDragging(false);
      }}
      onLostPointerCapture={() => {
        drag.current = null;
        setDragging(false);
      }}
    />
  );
}

const OVERFLOW_EXTRA: ReadonlyArray<{ key: string; label: string; icon: IconName }> = [
  { key: "storage", label: "保存先", icon: "database" },
  { key: "external", label: "外部ツール", icon: "plug" },
  { key: "customization", label: "カスタマイズ", icon: "sliders" },
  { key: "recovery", label: "録音の復旧", icon: "refresh" },
  { key: "help", label: "ヘルプ", icon: "help" },
  { key: "profile", label: "プロフィール", icon: "user" },
];

function OverflowMenu({
  route,
  onNavigate,
  onOpenExternalTools,
  onOpenStorageSettings,
}: Pick<WorkspacePageFrameProps, "route" | "onNavigate" | "onOpenExternalTools" | "onOpenStorageSettings">) {
  const details = useRef<HTMLDetailsElement>(null);
  const summary = useRef<HTMLElement>(null);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      if (details.current && event.target instanceof Node && !details.current.contains(event.target)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPress);
    return () => document.removeEventListener("pointerdown", onPress);
  }, [open]);
  const choose = (action: () => void) => {
    setOpen(false);
    action();
  };
  const extraAction: Record<string, () => void> = {
    storage: onOpenStorageSettings,
    external: onOpenExternalTools,
    customization: () => onNavigate("customization"),
    recovery: () => onNavigate("recovery"),
    help: () => onNavigate("help"),
    profile: () => onNavigate("profile"),
  };
  return (
    <details
      ref={details}
      className="pv-topbar-more"
      open={open}
      onToggle={(event) => setOpen(event.currentTarget.open)}
      onKeyDown={(event) => {
        if (event.key !== "Escape" || !open) return;
        event.preventDefault();
        setOpen(false);
        summary.current?.focus();
      }}
    >
      <summary ref={summary} aria-label="その他の画面を開く">
        <Icon name="more" />
      </summary>
      <nav className="pv-topbar-more-menu" aria-label="その他の画面">
        {SIDEBAR_ENTRIES.filter((entry) => !entry.narrow).map((entry) => (
          <button
            type="button"
            key={entry.route}
            {...currentProps(isCurrentEntry(entry.route, route))}
            onClick={() => choose(() => onNavigate(entry.route))}
          >
            <Icon name={entry.icon} size={18} />
            <span>{entry.label}</span>
          </button>
        ))}
        {OVERFLOW_EXTRA.map((item) => (
          <button type="button" key={item.key} onClick={() => choose(extraAction[item.key] ?? (() => {}))}>
            <Icon name={item.icon} size={18} />
            <span>{item.label}</span>
          </button>
        ))}
      </nav>
    </details>
  );
}

function StorageShortcut({ onOpen }: { onOpen: () => void }) {
  const cloud = useCloudStorageStatus();
  return <StorageShortcutButton text={storageDestinationText(cloud.status, destinationStateOf(cloud))} onOpen={onOpen} />;
}

function StorageShortcutButton({ text, onOpen }: { text: string; onOpen: () => void }) {
  const short = text === "この端末（ローカル）" ? "この端末" : text;
  return (
    <button type="button" className="pv-topbar-storage" aria-label={`保存先設定を開く（現在は${short}）`} title={`保存先: ${text}`} onClick={onOpen}>
      <Icon name="database" size={18} />
      <span className="pv-topbar-storage-label">保存先</span>
      <span className="pv-topbar-storage-value">{short}</span>
    </button>
  );
}

export function WorkspacePageFrame(props: WorkspacePageFrameProps) {
  const { route, search, onSearch, onNavigate, customization, onCustomization, account, busy = false, sessionReady = true, children } = props;
  const searchInput = useRef<HTMLInputElement>(null);
  const collapsed = customization.sidebarCollapsed;
  const width = clampSidebarWidth(customization.sidebarWidth);
  const routeRef = useRef(route);
  routeRef.current = route;
  const navigateRef = useRef(onNavigate);
  navigateRef.current = onNavigate;

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== "k") return;
      event.preventDefault();
      searchInput.current?.focus();
      if (routeRef.current !== "search") navigateRef.current("search");
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  const face = accountButtonFace(account);
  const pageArea = useRef<HTMLDivElement>(null);
  return (
    <main className={frameRootClasses(customization)} style={{ ["--pv-sidebar-width" as string]: `${width}px` }}>
      <a
        className="pv-skip-link"
        href="#pv-main-content"
        onClick={(event) => {
          // The fragment holds the workspace's place; following the link would replace it.
          event.preventDefault();
          pageArea.current?.focus();
        }}
      >
        本文へ移動
      </a>
      <aside className="pv-sidebar">
        <div className="pv-sidebar-head">
          <button type="button" className="pv-brand" aria-label="VornAI Daruv ホーム" onClick={() => onNavigate("home")}>
            <ProductMark compact={collapsed} />
            <WordMark />
          </button>
          <button
            type="button"
            className="pv-sidebar-toggle"
            aria-expanded={!collapsed}
            aria-label={collapsed ? "サイドバーを展開" : "サイドバーをアイコンだけに折りたたむ"}
            title={collapsed ? "サイドバーを展開" : "サイドバーを折りたたむ"}
            onClick={() => onCustomization({ ...customization, sidebarCollapsed: !collapsed })}
          >
            <Icon name={collapsed ? "panelLeftOpen" : "panelLeftClose"} size={18} />
          </button>
        </div>
        <nav className="pv-nav" aria-label="メインナビゲーション">
          {SIDEBAR_ENTRIES.map((entry) => {
            const current = isCurrentEntry(entry.route, route);
            const classes = [entry.narrow ? "" : "pv-desktop-nav-only", current ? "active" : ""].filter(Boolean).join(" ");
            return (
              <button
                type="button"
                key={entry.route}
                className={classes || undefined}
                aria-current={current ? "page" : undefined}
                title={collapsed ? entry.label : undefined}
                onClick={() => onNavigate(entry.route)}
              >
                <Icon name={entry.icon} />
                <span>{entry.label}</span>
              </button>
            );
          })}
        </nav>
        <hr className="pv-sidebar-divider" />
        <nav className="pv-nav pv-nav-secondary" aria-label="補助ナビゲーション">
          <button type="button" title={collapsed ? "外部ツール" : undefined} onClick={props.onOpenExternalTools}>
            <Icon name="plug" />
            <span>外部ツール</span>
          </button>
          <button
            type="button"
            {...currentProps(route === "customization")}
            title={collapsed ? "カスタマイズ" : undefined}
            onClick={() => onNavigate("customization")}
          >
            <Icon name="sliders" />
            <span>カスタマイズ</span>
          </button>
        </nav>
        {sessionReady && <StorageCapacityStatus placement="sidebar" />}
        <SidebarWidthSeparator settings={customization} onCustomization={onCustomization} />
      </aside>
      <div className="pv-workspace">
        <header className="pv-topbar">
          <button type="button" className="pv-brand pv-brand-narrow" aria-label="VornAI Daruv ホーム" onClick={() => onNavigate("home")}>
            <ProductMark compact />
          </button>
          <div className="product-global-search">
            <Icon name="search" size={18} />
            <input
              ref={searchInput}
              className="product-global-search__input"
              type="search"
              aria-label="会議ノートを検索"
              placeholder="会議、発言、プロジェクトを検索"
              value={search}
              onChange={(event) => {
                const query = event.target.value;
                onSearch(query);
                if (query.trim() !== "" && route !== "search") onNavigate("search");
              }}
              onClick={() => {
                if (route !== "search") onNavigate("search");
              }}
            />
            <kbd className="product-global-search__hint">Ctrl K</kbd>
          </div>
          <button type="button" className="pv-topbar-icon" aria-label="通知設定を開く" onClick={props.onOpenNotificationSettings}>
            <Icon name="bell" size={20} />
          </button>
          <OverflowMenu
            route={route}
            onNavigate={onNavigate}
            onOpenExternalTools={props.onOpenExternalTools}
            onOpenStorageSettings={props.onOpenStorageSettings}
          />
          <button
            type="button"
            className="pv-topbar-icon"
            aria-label={customization.theme !== "light" ? "ライト表示に切り替え" : "ダーク表示に切り替え"}
            onClick={props.onToggleTheme}
          >
            <Icon name={customization.theme !== "light" ? "sun" : "moon"} size={20} />
          </button>
          {sessionReady ? (
            <StorageShortcut onOpen={props.onOpenStorageSettings} />
          ) : (
            <StorageShortcutButton text={storageDestinationText(null, "loading")} onOpen={props.onOpenStorageSettings} />
          )}
          <button type="button" className="pv-topbar-icon" aria-label="主要設定を開く" title="主要設定" onClick={() => onNavigate("settings")}>
            <Icon name="settings" size={20} />
          </button>
          <button type="button" className="pv-topbar-icon" aria-label="ヘルプを開く" onClick={() => onNavigate("help")}>
            <Icon name="help" size={20} />
          </button>
          <button type="button" className="pv-avatar" aria-label={face.ariaLabel} title={face.title} onClick={() => onNavigate("profile")}>
            {face.label}
          </button>
        </header>
        <div
          ref={pageArea}
          className={route === "home" ? "pv-page pv-page-home" : "pv-page"}
          id="pv-main-content"
          tabIndex={-1}
          aria-busy={busy}
        >
          {children}
        </div>
      </div>
    </main>
  );
}
