// A local meeting bot session as the host reports it, and the page's remembered record of it.
export const BOT_SESSION_ID = "018bcfe5-687b-79ef-b7aa-12542c21d8af";
export const BOT_SESSION_KEY = "vornai.vizez.local-meeting-bot-active-session.v1";

export const botSessionView = {
  schemaVersion: 2,
  sessionId: BOT_SESSION_ID,
  service: "zoom",
  profileScope: "dedicated_local",
  botDisplayName: "VornAI Daruv Bot",
  microphonePolicy: "blocked_by_default",
  cameraPolicy: "off",
  recordingPolicy: "manual",
  applicationSourceId: null as string | null,
  warningCodes: [] as string[],
};

export const botSnapshot = (state: string, sequence: number, extra: Record<string, unknown> = {}) => ({
  ...botSessionView,
  state,
  captureState: "NOT_STARTED",
  liveAsrState: "OFF",
  sonioxState: "DISABLED",
  speechState: "DISABLED",
  audioRouteState: "UNKNOWN",
  failureCode: null,
  sequence,
  ...extra,
});

export const rememberedBotSession = () => JSON.stringify({ schemaVersion: 1, sessionId: BOT_SESSION_ID, service: "zoom" });
