// A small VEVENT reader for local calendar files: SUMMARY, DTSTART and DTEND (UTC "Z", a TZID, or a floating time
// in the fallback zone, whole days as midnight), LOCATION and DESCRIPTION. What it cannot read it skips.
export interface CalendarEvent {
  title: string;
  starts_at: string;
  ends_at: string;
  meeting_link: boolean;
}

const MEETING_LINK = /https:\/\/(?:[a-z0-9-]+\.)*(?:zoom\.us|meet\.google\.com|teams\.microsoft\.com|teams\.live\.com)\//i;

// Long lines continue on the next one after a space or a tab (folding).
function unfold(content: string): string[] {
  return content.replace(/\r\n/g, "\n").replace(/\r/g, "\n").replace(/\n[ \t]/g, "").split("\n");
}

function unescape(text: string): string {
  return text.replace(/\\([nN,;\\])/g, (_match, character: string) => (character === "n" || character === "N" ? "\n" : character));
}

export function validTimeZone(zone: string): boolean {
  try {
    new Intl.DateTimeFormat("en-US", { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

// The zone's offset from UTC at one instant, in milliseconds.
function offsetAt(instant: number, zone: string): number {
  const parts = new Intl.DateTimeFormat("en-US", {
    timeZone: zone,
    hourCycle: "h23",
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  }).formatToParts(new Date(instant));
  const part = (type: string) => Number(parts.find((entry) => entry.type === type)?.value ?? 0);
  return Date.UTC(part("year"), part("month") - 1, part("day"), part("hour"), part("minute"), part("second")) - instant;
}

function wallToUtc(wall: number, zone: string): number {
  const first = wall - offsetAt(wall, zone);
  return wall - offsetAt(first, zone);
}

function parseTime(value: string, params: Map<string, string>, fallbackZone: string): number | null {
  const match = /^(\d{4})(\d{2})(\d{2})(?:T(\d{2})(\d{2})(\d{2})(Z?))?$/.exec(value.trim());
  if (!match) return null;
  const [, y, mo, d, h = "00", mi = "00", s = "00", z = ""] = match;
  const wall = Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s));
  if (Number.isNaN(wall)) return null;
  if (z === "Z") return wall;
  const named = params.get("TZID");
  return wallToUtc(wall, named && validTimeZone(named) ? named : fallbackZone);
}

export function readEvents(content: string, fallbackZone: string): CalendarEvent[] {
  const events: CalendarEvent[] = [];
  let current: Map<string, { value: string; params: Map<string, string> }> | null = null;
  for (const line of unfold(content)) {
    if (/^BEGIN:VEVENT$/i.test(line.trim())) {
      current = new Map();
      continue;
    }
    if (/^END:VEVENT$/i.test(line.trim())) {
      if (current) {
        const start = current.get("DTSTART");
        const end = current.get("DTEND");
        const startsAt = start ? parseTime(start.value, start.params, fallbackZone) : null;
        const endsAt = end ? parseTime(end.value, end.params, fallbackZone) : startsAt;
        const title = unescape(current.get("SUMMARY")?.value ?? "").trim();
        const where = `${current.get("LOCATION")?.value ?? ""} ${current.get("DESCRIPTION")?.value ?? ""}`;
        if (startsAt !== null && endsAt !== null && title !== "")
          events.push({
            title: Array.from(title).slice(0, 500).join(""),
            starts_at: new Date(startsAt).toISOString(),
            ends_at: new Date(Math.max(endsAt, startsAt)).toISOString(),
            meeting_link: MEETING_LINK.test(unescape(where)),
          });
      }
      current = null;
      continue;
    }
    if (!current) continue;
    const colon = line.indexOf(":");
    if (colon <= 0) continue;
    const [name = "", ...params] = line.slice(0, colon).split(";");
    const parsed = new Map<string, string>();
    for (const param of params) {
      const equals = param.indexOf("=");
      if (equals > 0) parsed.set(param.slice(0, equals).toUpperCase(), param.slice(equals + 1).replace(/^"|"$/g, ""));
    }
    current.set(name.toUpperCase(), { value: line.slice(colon + 1), params: parsed });
  }
  return events;
}
