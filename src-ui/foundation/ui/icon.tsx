// Line icons drawn on a 24 by 24 grid with the text colour, and the product's mark and word mark.
// Each icon is a list of path outlines; every outline is stroked, never filled.
const ICON_PATHS = {
  home: ["M3 11l9-7 9 7", "M5 10v10h14V10", "M10 20v-6h4v6"],
  mic: ["M12 3a3 3 0 0 1 3 3v6a3 3 0 0 1-6 0V6a3 3 0 0 1 3-3z", "M5 11a7 7 0 0 0 14 0", "M12 18v3"],
  note: ["M6 3h9l4 4v14H6z", "M15 3v4h4", "M9 12h6", "M9 16h6"],
  upload: ["M12 16V4", "M7 9l5-5 5 5", "M4 20h16"],
  book: ["M4 5a2 2 0 0 1 2-2h13v16H6a2 2 0 0 0-2 2z", "M4 21V5"],
  dictionaryNav: ["M5 4h11a3 3 0 0 1 3 3v13H8a3 3 0 0 1-3-3z", "M9 8h6", "M9 12h4"],
  chart: ["M4 20V4", "M4 20h16", "M8 16v-5", "M12 16V8", "M16 16v-3"],
  settings: ["M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6z", "M19 12l2-1-1-3-2 .3-1.4-1.4L16.9 5l-3-1-1 2h-1.8l-1-2-3 1 .3 1.9L6 8.3 4 8l-1 3 2 1v1.8l-2 1 1 3 2-.3L7.4 19l-.3 2 3 1 1-2h1.8l1 2 3-1-.3-2 1.4-1.4 2 .3 1-3-2-1z"],
  plug: ["M9 3v5", "M15 3v5", "M6 8h12v3a6 6 0 0 1-12 0z", "M12 17v4"],
  sliders: ["M4 6h10", "M18 6h2", "M4 12h4", "M12 12h8", "M4 18h12", "M20 18h0", "M16 4v4", "M10 10v4", "M18 16v4"],
  search: ["M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14z", "M20 20l-4-4"],
  chevronRight: ["M9 6l6 6-6 6"],
  chevronDown: ["M6 9l6 6 6-6"],
  back: ["M15 6l-6 6 6 6"],
  cloud: ["M7 18a4 4 0 0 1-.5-8A6 6 0 0 1 18 9a4.5 4.5 0 0 1-1 9z", "M12 11v5", "M10 14l2 2 2-2"],
  edit: ["M4 20h4L19 9l-4-4L4 16z", "M14 6l4 4"],
  trash: ["M4 7h16", "M9 7V4h6v3", "M6 7l1 13h10l1-13"],
  plus: ["M12 5v14", "M5 12h14"],
  download: ["M12 4v12", "M7 11l5 5 5-5", "M4 20h16"],
  file: ["M6 3h8l4 4v14H6z", "M14 3v4h4"],
  audio: ["M4 10v4", "M8 7v10", "M12 4v16", "M16 8v8", "M20 11v2"],
  calendar: ["M4 6h16v14H4z", "M4 10h16", "M8 3v5", "M16 3v5"],
  clock: ["M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z", "M12 7v5l3 2"],
  users: ["M9 11a3 3 0 1 0 0-6 3 3 0 0 0 0 6z", "M3 20a6 6 0 0 1 12 0", "M16 5a3 3 0 0 1 0 6", "M18 14a5 5 0 0 1 3 6"],
  check: ["M5 12l5 5 9-10"],
  more: ["M5 12h.01", "M12 12h.01", "M19 12h.01"],
  folder: ["M3 6h6l2 2h10v11H3z"],
  play: ["M7 4l13 8-13 8z"],
  pause: ["M8 5v14", "M16 5v14"],
  stop: ["M6 6h12v12H6z"],
  headphones: ["M4 17v-5a8 8 0 0 1 16 0v5", "M4 14h3v6H4z", "M17 14h3v6h-3z"],
  wave: ["M2 12h3l2-6 3 12 3-9 2 6 2-3h5"],
  refresh: ["M20 11a8 8 0 0 0-14.5-4.5L4 8", "M4 3v5h5", "M4 13a8 8 0 0 0 14.5 4.5L20 16", "M20 21v-5h-5"],
  close: ["M6 6l12 12", "M18 6L6 18"],
  save: ["M5 4h11l3 3v13H5z", "M8 4v5h7V4", "M8 20v-6h8v6"],
  tag: ["M3 12V4h8l10 10-8 8z", "M7.5 8.5h.01"],
  shield: ["M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z"],
  globe: ["M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z", "M3 12h18", "M12 3a14 14 0 0 1 0 18", "M12 3a14 14 0 0 0 0 18"],
  database: ["M12 3c4.4 0 8 1.3 8 3s-3.6 3-8 3-8-1.3-8-3 3.6-3 8-3z", "M4 6v12c0 1.7 3.6 3 8 3s8-1.3 8-3V6", "M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3"],
  info: ["M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z", "M12 11v6", "M12 7.5h.01"],
  alert: ["M12 3l10 18H2z", "M12 10v5", "M12 18h.01"],
  sparkles: ["M12 3l2 5 5 2-5 2-2 5-2-5-5-2 5-2z", "M19 15l1 2 2 1-2 1-1 2-1-2-2-1 2-1z"],
  sun: ["M12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8z", "M12 2v2", "M12 20v2", "M4.9 4.9l1.4 1.4", "M17.7 17.7l1.4 1.4", "M2 12h2", "M20 12h2", "M4.9 19.1l1.4-1.4", "M17.7 6.3l1.4-1.4"],
  moon: ["M20 14.5A8 8 0 0 1 9.5 4 8 8 0 1 0 20 14.5z"],
  help: ["M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z", "M9.5 9a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6V14", "M12 17.5h.01"],
  user: ["M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8z", "M4 21a8 8 0 0 1 16 0"],
  palette: ["M12 3a9 9 0 0 0 0 18c1 0 1.5-.7 1.5-1.5 0-1-.8-1.5-.8-2.5s.8-1.5 1.8-1.5H17a4 4 0 0 0 4-4c0-4.7-4-8.5-9-8.5z", "M7.5 11.5h.01", "M10 7.5h.01", "M15 7.5h.01"],
  panelLeftClose: ["M4 4h16v16H4z", "M9 4v16", "M16 9l-3 3 3 3"],
  panelLeftOpen: ["M4 4h16v16H4z", "M9 4v16", "M13 9l3 3-3 3"],
  minimize: ["M5 18h14"],
  move: ["M12 3v18", "M3 12h18", "M9 6l3-3 3 3", "M9 18l3 3 3-3", "M6 9l-3 3 3 3", "M18 9l3 3-3 3"],
  bell: ["M6 16V11a6 6 0 0 1 12 0v5l2 2H4z", "M10 20a2 2 0 0 0 4 0"],
  layers: ["M12 3l9 5-9 5-9-5z", "M3 13l9 5 9-5"],
  monitor: ["M3 4h18v12H3z", "M8 20h8", "M12 16v4"],
  cloudPlain: ["M7 18a4 4 0 0 1-.5-8A6 6 0 0 1 18 9a4.5 4.5 0 0 1-1 9z"],
  checkCircle: ["M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z", "M8 12l3 3 5-6"],
  eye: ["M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z", "M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6z"],
  link: ["M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1", "M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"],
  externalLink: ["M14 4h6v6", "M20 4l-9 9", "M18 14v6H4V6h6"],
  pin: ["M12 21s7-6 7-12a7 7 0 0 0-14 0c0 6 7 12 7 12z", "M12 7a2 2 0 1 0 0 4 2 2 0 0 0 0-4z"],
  bot: ["M5 8h14v11H5z", "M12 4v4", "M9 13h.01", "M15 13h.01", "M9 16h6", "M2 12v3", "M22 12v3"],
  send: ["M21 3L10 14", "M21 3l-7 18-4-7-7-4z"],
} as const satisfies Record<string, readonly string[]>;

export type IconName = keyof typeof ICON_PATHS;
export const ICON_NAMES = Object.keys(ICON_PATHS) as IconName[];

export function Icon({ name, size = 22, "aria-label": label }: { name: IconName; size?: number; "aria-label"?: string }) {
  return (
    <svg
      className="pv-icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      focusable="false"
      {...(label ? { role: "img", "aria-label": label } : { "aria-hidden": true })}
    >
      {ICON_PATHS[name].map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}

// The two strokes take their colours from "--voice-mark-ink" and "--voice-mark-blue" in the stylesheet.
export function ProductMark({ compact = false }: { compact?: boolean }) {
  const size = compact ? 30 : 38;
  return (
    <svg className="vizez-mark" width={size} height={size} viewBox="0 0 40 40" fill="none" aria-hidden="true" focusable="false">
      <path d="M9 10l9 20" strokeWidth={5} strokeLinecap="round" className="vizez-mark-ink" />
      <path d="M31 10l-9 20" strokeWidth={5} strokeLinecap="round" className="vizez-mark-blue" />
    </svg>
  );
}

export function WordMark() {
  return (
    <span className="vizez-wordmark">
      <svg className="vizez-wordmark-drawing" width={14} height={14} viewBox="0 0 14 14" aria-hidden="true" focusable="false">
        <path d="M2 7h10" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" />
      </svg>
      <span className="vizez-wordmark-name" translate="no">
        VornAI Daruv
      </span>
    </span>
  );
}
