// Keeps the page and the note tab in step with the fragment and puts the banners above the route's page.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  MessageBanner,
  readDisplaySettings,
  readProductPreferences,
  saveDisplaySettings,
  writeProductPreferences,
  type DisplaySettings,
  type ProductPreferences,
} from "../foundation";
import { MeetingBotStatusLine, MeetingHandoffNotice } from "../meeting-bot";
import { WorkspacePageFrame } from "./page-frame";
import { openRecordingWithGate, usePreflightGate, type PreflightGateHold } from "./preflight-gate";
import {
  aliasRewrite,
  fragmentOf,
  fragmentParams,
  initialRoute,
  moveFragment,
  noteFocusOf,
  replaceFragment,
  resolveRoute,
  routeAfterHashChange,
  type NoteTab,
  type ShownRoute,
  type WorkspaceRoute,
} from "./routes";
import type { WorkspaceShellView } from "./shell-view";

export const RECORDING_PREFERENCES_SAVE_FAILED =
  "録音設定をこの端末へ保存できませんでした。空き容量とローカル保存の許可を確認して、もう一度変更してください。";
export const CUSTOMIZATION_SAVE_FAILED =
  "カスタマイズをこの端末へ保存できませんでした。空き容量とローカル保存の許可を確認して、もう一度変更してください。";

export type WorkspaceNavigation = {
  route: ShownRoute;
  section: string | null;
  noteTab: NoteTab;
  focusedComment: string | null;
  search: string;
  setSearch: (query: string) => void;
  preferences: ProductPreferences;
  customization: DisplaySettings;
  navigate: (route: WorkspaceRoute) => void;
  openMeeting: (meetingId: string) => void;
  changeNoteTab: (tab: NoteTab) => void;
  openEvidence: (item: EvidencePosition, target: "transcript" | "audio") => void;
  openSearchHit: (hit: SearchHitPosition) => void;
  openExternalTools: () => void;
  openStorageSettings: () => void;
  openPrivacyHelp: () => void;
  saveRecordingPreferences: (preferences: ProductPreferences) => boolean;
  saveCustomization: (settings: DisplaySettings) => boolean;
  // The bot's route check hands its gate over here and opens the record page through it.
  preflightGate: PreflightGateHold;
  openRecordingWithGate: () => boolean;
};

// Where an evidence link or a search hit points in a note's transcript.
export type EvidencePosition = { meetingId: string; revision?: string; segment?: string; sequence?: number; startUs?: number };
export type SearchHitPosition = { kind: string; meetingId?: string | null; revision?: string; segment?: string; sequence?: number; startUs?: number };

// The fragment keys of a transcript position, in their order, only those the position has.
function positionEntries(position: { revision?: string; segment?: string; sequence?: number; startUs?: number }, withSequence: boolean): Array<[string, string]> {
  const entries: Array<[string, string]> = [];
  if (position.revision !== undefined) entries.push(["revision", position.revision]);
  if (position.segment !== undefined) entries.push(["segment", position.segment]);
  if (withSequence && position.sequence !== undefined) entries.push(["sequence", String(position.sequence)]);
  if (position.startUs !== undefined) entries.push(["start_us", String(position.startUs)]);
  return entries;
}

// The page of a route; a route whose page is not there yet leaves the page area empty.
export type WorkspacePages = Partial<Record<ShownRoute, (shell: WorkspaceShellView, navigation: WorkspaceNavigation) => ReactNode>>;

function scrollToTopSmoothly(): void {
  try {
    window.scrollTo({ top: 0, left: 0, behavior: "smooth" });
  } catch {
    // a page without scrolling support stays where it is
  }
}

function formatDuration(durationUs: number): string {
  const seconds = Math.max(0, Math.floor(durationUs / 1_000_000));
  const two = (value: number) => String(value).padStart(2, "0");
  return `${two(Math.floor(seconds / 60))}:${two(seconds % 60)}`;
}

export function WorkspaceRouter({ shell, pages = {} }: { shell: WorkspaceShellView; pages?: WorkspacePages }) {
  const [preferences, setPreferences] = useState(readProductPreferences);
  const [customization, setCustomization] = useState(readDisplaySettings);
  const [route, setRoute] = useState<ShownRoute>(() => initialRoute(window.location.hash, preferences.startupRoute));
  const [focus, setFocus] = useState(() => noteFocusOf(fragmentParams(window.location.hash)));
  const [section, setSection] = useState(() => fragmentParams(window.location.hash).get("section"));
  const [search, setSearch] = useState("");
  const [preferenceError, setPreferenceError] = useState("");
  const openMeetingRef = useRef(shell.onOpenMeeting);
  openMeetingRef.current = shell.onOpenMeeting;

  // The note page of a fragment: its meeting opens and its tab and comment are taken.
  const followNoteFragment = useCallback((hash: string) => {
    const params = fragmentParams(hash);
    const meeting = params.get("meeting");
    if (meeting !== null) openMeetingRef.current(meeting);
    setFocus(noteFocusOf(params));
  }, []);

  useEffect(() => {
    const hash = window.location.hash;
    const rewrite = aliasRewrite(hash);
    if (rewrite) replaceFragment(rewrite);
    if (route === "note" && fragmentParams(hash).get("meeting") !== null) followNoteFragment(hash);
    const onHashChange = () => {
      const current = window.location.hash;
      const next = routeAfterHashChange(current);
      if (next === null) return;
      const again = aliasRewrite(current);
      if (again) replaceFragment(again);
      setRoute(next);
      setSection(fragmentParams(current).get("section"));
      if (next === "note") followNoteFragment(current);
    };
    window.addEventListener("hashchange", onHashChange);
    return () => window.removeEventListener("hashchange", onHashChange);
    // Mount only: the router's first route decides the note fragment once; later ones come by "hashchange".
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useLayoutEffect(() => {
    const scrolling = document.scrollingElement ?? document.documentElement;
    scrolling.scrollTop = 0;
    scrolling.scrollLeft = 0;
  }, [route]);

  const navigate = useCallback((target: WorkspaceRoute) => {
    const shown = resolveRoute(target);
    setRoute(shown);
    setSection(null);
    replaceFragment("#page=" + shown);
    scrollToTopSmoothly();
  }, []);

  const openMeeting = useCallback((meetingId: string) => {
    openMeetingRef.current(meetingId);
    setRoute("note");
    setFocus({ tab: "overview", comment: null });
    replaceFragment("#page=note&meeting=" + encodeURIComponent(meetingId) + "&tab=overview");
    scrollToTopSmoothly();
  }, []);

  const openAt = useCallback((meetingId: string, tab: NoteTab, entries: Array<[string, string]>) => {
    openMeetingRef.current(meetingId);
    setRoute("note");
    setFocus({ tab, comment: null });
    replaceFragment(fragmentOf(entries));
    scrollToTopSmoothly();
  }, []);

  const openEvidence = useCallback(
    (item: EvidencePosition, target: "transcript" | "audio") => {
      const tab: NoteTab = target === "audio" ? "overview" : "transcript";
      openAt(item.meetingId, tab, [["page", "note"], ["meeting", item.meetingId], ["tab", tab], ...positionEntries(item, true), ["target", target]]);
    },
    [openAt],
  );

  const openSearchHit = useCallback(
    (hit: SearchHitPosition) => {
      if (hit.kind !== "note" || !hit.meetingId) return;
      openAt(hit.meetingId, "transcript", [
        ["page", "note"],
        ["meeting", hit.meetingId],
        ["tab", "transcript"],
        ["target", "transcript"],
        // The note's jump needs the segment's sequence to load its page; a hit that has one passes it on.
        ...positionEntries(hit, true),
      ]);
    },
    [openAt],
  );

  const changeNoteTab = useCallback(
    (tab: NoteTab) => {
      setFocus({ tab, comment: null });
      const params = fragmentParams(window.location.hash);
      params.set("page", "note");
      if (shell.selectedMeetingId && shell.meetingDetailState === "loaded") params.set("meeting", shell.selectedMeetingId);
      params.set("tab", tab);
      params.delete("comment");
      replaceFragment("#" + params.toString());
      scrollToTopSmoothly();
    },
    [shell.selectedMeetingId, shell.meetingDetailState],
  );

  const toSettings = useCallback((target: string) => {
    setRoute("settings");
    setSection(target);
    moveFragment("#page=settings&section=" + target);
    scrollToTopSmoothly();
  }, []);

  // Both stores write through their own validation; the router keeps what was stored, or says it was not.
  const stored = useCallback(<T,>(write: (record: T) => T, keep: (record: T) => void, failure: string) => (record: T) => {
    try {
      keep(write(record));
      setPreferenceError("");
      return true;
    } catch {
      setPreferenceError(failure);
      return false;
    }
  }, []);
  const saveCustomization = useMemo(() => stored(saveDisplaySettings, setCustomization, CUSTOMIZATION_SAVE_FAILED), [stored]);
  // What was stored last, ahead of the render that shows it: the microphone's effect below runs after its render
  // has painted, and a change the user made in that gap (a box unticked on a loaded machine) must not be put back
  // by the effect's older copy.
  const storedPreferences = useRef(preferences);
  const saveRecordingPreferences = useMemo(
    () =>
      stored(writeProductPreferences, (record: ProductPreferences) => {
        storedPreferences.current = record;
        setPreferences(record);
      }, RECORDING_PREFERENCES_SAVE_FAILED),
    [stored],
  );

  const preflightGate = usePreflightGate(preferences);

  // The stored microphone and the workspace's stay in step: a stored one that is listed wins, so a restart keeps
  // the chosen device; otherwise the workspace's own choice is what gets stored.
  const deviceList = shell.recording?.devices.devices;
  const shellDevice = shell.recording?.selectedDeviceId ?? null;
  const selectShellDevice = shell.recording?.selectDevice;
  useEffect(() => {
    if (!deviceList || !selectShellDevice) return;
    const latest = storedPreferences.current;
    const stored = latest.selectedDeviceId;
    if (stored !== shellDevice && deviceList.some((device) => device.device_id === stored)) selectShellDevice(stored);
    else if (shellDevice && shellDevice !== stored) saveRecordingPreferences({ ...latest, selectedDeviceId: shellDevice });
  }, [deviceList, shellDevice, selectShellDevice, preferences, saveRecordingPreferences]);

  const navigation: WorkspaceNavigation = {
    route,
    section,
    noteTab: focus.tab,
    focusedComment: focus.comment,
    search,
    setSearch,
    preferences,
    customization,
    navigate,
    openMeeting,
    changeNoteTab,
    openEvidence,
    openSearchHit,
    openExternalTools: () => toSettings("api"),
    openStorageSettings: () => toSettings("privacy"),
    openPrivacyHelp: () => {
      setRoute("help");
      setSection("local-processing");
      replaceFragment("#page=help&section=local-processing");
      scrollToTopSmoothly();
    },
    saveRecordingPreferences,
    saveCustomization,
    preflightGate,
    openRecordingWithGate: () =>
      openRecordingWithGate(preflightGate, preferences, {
        now: Date.now(),
        save: saveRecordingPreferences,
        refreshApplications: () => void shell.recording?.loadApplicationAudioSources().catch(() => {}),
        openRecordPage: () => navigate("record"),
      }),
  };

  const error = preferenceError || shell.error || shell.workspaceError;
  const retry = preferenceError
    ? null
    : !shell.sessionReady
      ? shell.onRetrySession
      : route === "note" && shell.meetingDetailState === "none"
        ? shell.onRetryMeetingDetail
        : shell.onRetry;
  const page = pages[route];

  return (
    <WorkspacePageFrame
      route={route}
      search={search}
      onSearch={setSearch}
      onNavigate={navigate}
      onOpenExternalTools={navigation.openExternalTools}
      onOpenStorageSettings={navigation.openStorageSettings}
      onOpenNotificationSettings={() => moveFragment("#page=settings&section=notifications")}
      onToggleTheme={() => saveCustomization({ ...customization, theme: customization.theme === "light" ? "dark" : "light" })}
      customization={customization}
      onCustomization={saveCustomization}
      account={shell.account}
      busy={!shell.sessionReady}
      sessionReady={shell.sessionReady}
    >
      <MessageBanner
        error={error}
        notice={preferences.inAppNotifications ? shell.notice : ""}
        onRetry={retry}
        onDismissNotice={shell.onDismissNotice}
      />
      {route !== "settings" && (
        <MeetingHandoffNotice
          recordingActive={shell.recording?.recording?.active === true}
          busy={shell.busy}
          onOpen={() => toSettings("meeting_bot")}
        />
      )}
      <MeetingBotStatusLine onDropGate={preflightGate.drop} />
      {route === "note" && shell.backgroundProcessing && (
        <div className="pv-message processing" role="status" aria-live="polite">
          <strong>{shell.backgroundProcessing.title}</strong>
          <span>{shell.backgroundProcessing.detail}</span>
        </div>
      )}
      {shell.activeRecording && (
        <div className="pv-active-recording-banner" role="status">
          <strong>録音継続中</strong>
          <span>{shell.activeRecording.title}</span>
          <span>{formatDuration(shell.activeRecording.durationUs)}</span>
          {shell.onReturnToLive && (
            <button type="button" onClick={shell.onReturnToLive}>
              録音画面に戻る
            </button>
          )}
        </div>
      )}
      {page?.(shell, navigation)}
    </WorkspacePageFrame>
  );
}
