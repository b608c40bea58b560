// The audio inputs, the application sources and the one-second input probe, scripted per device.
import { json, Reply, Request, RouteTable } from "../http.js";
import { exactBody, noBody } from "../request-shape.js";
import type { Store } from "../store.js";
import { namedApplicationSources } from "./settings.js";

const DEVICES = [
  { device_id: "mic-default", display_name: "内蔵マイク", is_default: true, warnings: [], connection: "builtin", selected_format: { sample_rate_hz: 48_000, channels: 1 } },
  { device_id: "mic-usb", display_name: "USBマイク", is_default: false, warnings: [], connection: "usb", selected_format: { sample_rate_hz: 48_000, channels: 2 } },
  { device_id: "mic-silent", display_name: "無音のマイク", is_default: false, warnings: [], connection: "usb", selected_format: null },
  { device_id: "mic-permission", display_name: "許可のないマイク", is_default: false, warnings: ["permission"], connection: "usb", selected_format: null },
  { device_id: "mic-unavailable", display_name: "外れたマイク", is_default: false, warnings: ["unavailable"], connection: "bluetooth", selected_format: null },
];

const APPLICATIONS = [
  { source_id: "process:4242:1a2b", application_name: "Zoom", window_title: "Zoom ミーティング", includes_child_processes: true },
  { source_id: "process:5151:ff", application_name: "Microsoft Teams", window_title: "週次定例 | Microsoft Teams", includes_child_processes: true },
];

function devices(store: Store): unknown {
  const windows = store.knobs.audio_platform === "windows";
  return {
    devices: DEVICES,
    capture_capabilities: {
      schema_version: 1,
      platform: windows ? "windows" : "linux",
      system_audio: { capability: "available" },
      application_audio: { capability: windows ? "available" : "unsupported_os" },
    },
    default_output_device: { display_name: "スピーカー", is_default: true },
    output_status: "passed",
  };
}

const PROBES: Record<string, { status: string; level: Record<string, unknown>; rms: number[] }> = {
  "mic-default": { status: "passed", level: { status: "measured", rms: 0.05, signal_state: "measured" }, rms: [0.05] },
  "mic-usb": { status: "passed", level: { status: "measured", rms: 0.1, signal_state: "measured" }, rms: [0.08, 0.1] },
  "mic-silent": { status: "partial", level: { status: "silence", rms: 0.0001, signal_state: "very_low" }, rms: [0.0001] },
  "mic-permission": { status: "failed", level: { status: "permission", rms: 0 }, rms: [] },
  "mic-unavailable": { status: "failed", level: { status: "unavailable", rms: 0 }, rms: [] },
};

function probe(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { duration_seconds: "integer" });
  if (!body.ok) return body.reply;
  const deviceId = request.params.device ?? "";
  const script = PROBES[deviceId];
  if (!script) return json(404, { detail: { code: "audio_device_not_found" } });
  return json(200, { status: script.status, device_id: deviceId, input_level_probe: script.level, diagnostics: { rms_by_channel: script.rms } });
}

export const AUDIO_ROUTES: RouteTable = {
  "GET /api/v1/audio/devices": (store, request) => noBody(store, request) ?? json(200, devices(store)),
  "GET /api/v1/audio/applications": (store, request) =>
    noBody(store, request) ??
    json(200, store.knobs.audio_platform === "windows" ? { capability: "available", sources: [...APPLICATIONS, ...namedApplicationSources(store)] } : { capability: "unsupported_os", sources: [] }),
  "POST /api/v1/audio/devices/:device/probe": probe,
};
