// The form check of a meeting link. The host's rule is the authority; this one only keeps the start button from
// offering links the host would refuse. The meeting hosts are a build setting (VITE_VORNAI_*_HOST) whose
// defaults are the providers' real hosts, the same defaults as the program's service settings.
export type MeetingBotService = "zoom" | "google_meet" | "teams";
export const MEETING_BOT_SERVICES: readonly MeetingBotService[] = ["zoom", "google_meet", "teams"];
export const SERVICE_LABELS: Record<MeetingBotService, string> = { zoom: "Zoom", google_meet: "Google Meet", teams: "Microsoft Teams" };

export type MeetingHosts = { zoom: string; googleMeet: string; teamsWork: string; teamsPersonal: string };

const env = import.meta.env as Record<string, string | undefined>;
const setting = (value: string | undefined, fallback: string) => (value && value.trim() !== "" ? value.trim().toLowerCase() : fallback);

export const MEETING_HOSTS: MeetingHosts = Object.freeze({
  zoom: setting(env.VITE_VORNAI_ZOOM_HOST, "zoom.us"),
  googleMeet: setting(env.VITE_VORNAI_GOOGLE_MEET_HOST, "meet.google.com"),
  teamsWork: setting(env.VITE_VORNAI_TEAMS_WORK_HOST, "teams.microsoft.com"),
  teamsPersonal: setting(env.VITE_VORNAI_TEAMS_PERSONAL_HOST, "teams.live.com"),
});

const CONTROL_OR_SPACE = /[\u0000-\u0020\u007f\s]/u;
const ESCAPED_CONTROL = /%(?:[01][0-9a-f]|7f)/i;
const MEET_PATH = /^\/[a-z0-9]{3}-[a-z0-9]{4}-[a-z0-9]{3}\/?$/i;

function hasPrefixAndMore(path: string, prefixes: readonly string[]): boolean {
  return prefixes.some((prefix) => path.startsWith(prefix) && path.length > prefix.length && path[prefix.length] !== "/");
}

function fitsService(service: MeetingBotService, url: URL, hosts: MeetingHosts): boolean {
  const host = url.hostname.toLowerCase();
  const path = url.pathname;
  switch (service) {
    case "zoom":
      return (host === hosts.zoom || (host.length > hosts.zoom.length + 1 && host.endsWith("." + hosts.zoom))) && hasPrefixAndMore(path, ["/j/", "/wc/", "/my/"]);
    case "google_meet":
      return host === hosts.googleMeet && MEET_PATH.test(path);
    case "teams":
      return (host === hosts.teamsWork || host === hosts.teamsPersonal) && hasPrefixAndMore(path, ["/l/meetup-join/", "/meet/"]);
  }
}

function passesForm(service: MeetingBotService, text: string, limit: number, hosts: MeetingHosts): boolean {
  if (text === "" || Array.from(text).length > limit || CONTROL_OR_SPACE.test(text) || ESCAPED_CONTROL.test(text)) return false;
  if (text.includes("#")) return false;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (url.protocol !== "https:" || url.username !== "" || url.password !== "" || url.hash !== "") return false;
  if (url.port !== "" && url.port !== "443") return false;
  return MEETING_BOT_SERVICES.includes(service) && fitsService(service, url, hosts);
}

export function isSupportedMeetingUrl(service: MeetingBotService, text: string, hosts: MeetingHosts = MEETING_HOSTS): boolean {
  return passesForm(service, text.trim(), 2_048, hosts);
}

// A handed-in draft is taken untrimmed and may be longer than the form allows; the form then marks it.
export function isHandoffMeetingUrl(service: MeetingBotService, text: string, hosts: MeetingHosts = MEETING_HOSTS): boolean {
  return passesForm(service, text, 4_096, hosts);
}

export function meetingUrlPlaceholder(service: MeetingBotService, hosts: MeetingHosts = MEETING_HOSTS): string {
  if (service === "zoom") return `https://${hosts.zoom}/j/1234567890`;
  if (service === "google_meet") return `https://${hosts.googleMeet}/abc-defg-hij`;
  return `https://${hosts.teamsWork}/l/meetup-join/...`;
}
