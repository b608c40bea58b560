// @vitest-environment node
import { describe, expect, it } from "vitest";
import { readManagedSpeechStatus } from "./managed-speech";

function profile(profile_id: string, selected = false) {
  return {
    profile_id,
    availability: selected ? "ready" : "not_installed",
    selected,
    installed: selected,
    verified: selected,
    live_model_bytes: selected ? 123_000_000 : null,
    final_model_bytes: null,
    recording_fallback: "continue_recording",
  };
}

function status() {
  return {
    source: "packaged",
    mode: "local",
    configuration_status: "PASS",
    execution_status: "NOT_RUN",
    checks: { model_present: "PASS", gpu_probe: "NOT_RUN" },
    reasons: ["GPU_NOT_FOUND"],
    quality_profiles: {
      selected_profile: "standard",
      selection_basis: "only_verified_installed_profile",
      benchmark: { status: "PASS", recommendation_status: "NOT_RUN" },
      profiles: [profile("lite"), profile("standard", true), profile("maximum")],
    },
    bootstrap: {
      source: "packaged_offline",
      state: "ready",
      reason: null,
      pack_id: "vornai-windows-local-asr-v1",
      pack_schema_version: 1,
      pack_manifest_sha256: "a".repeat(64),
      installed_now: false,
      network_used: false,
    },
  };
}

type Status = ReturnType<typeof status>;

describe("readManagedSpeechStatus", () => {
  it("keeps a valid status, with and without its optional members", () => {
    expect(readManagedSpeechStatus(status())).toEqual(status());
    const bare: Partial<Status> = status();
    delete bare.quality_profiles;
    delete bare.bootstrap;
    expect(readManagedSpeechStatus(bare)).toEqual(bare);
    const none = status();
    none.quality_profiles.selected_profile = null as unknown as string;
    none.quality_profiles.selection_basis = "no_verified_profile";
    none.quality_profiles.profiles[1]!.selected = false;
    expect(readManagedSpeechStatus(none)).not.toBeNull();
  });

  const refused: Array<[string, (s: Status) => void]> = [
    ["a source over 128 characters", (s) => (s.source = "x".repeat(129))],
    ["an unknown execution status", (s) => (s.execution_status = "SKIPPED")],
    ["checks as a list", (s) => ((s as { checks: unknown }).checks = [["a", "PASS"]])],
    ["a check name in upper case", (s) => ((s.checks as Record<string, string>).Model = "PASS")],
    ["33 checks", (s) => (s.checks = Object.fromEntries(Array.from({ length: 33 }, (_, i) => [`c${i}`, "PASS"])) as never)],
    ["a lower-case reason", (s) => (s.reasons = ["gpu"])],
    ["33 reasons", (s) => (s.reasons = Array.from({ length: 33 }, () => "R"))],
    ["quality profiles as null", (s) => ((s as { quality_profiles: unknown }).quality_profiles = null)],
    ["four profiles", (s) => s.quality_profiles.profiles.push(profile("maximum"))],
    ["a repeated profile", (s) => (s.quality_profiles.profiles[2] = profile("lite"))],
    ["no benchmark", (s) => delete (s.quality_profiles as { benchmark?: unknown }).benchmark],
    ["model bytes of 0", (s) => (s.quality_profiles.profiles[0]!.final_model_bytes = 0 as never)],
    ["model bytes over 20 GB", (s) => (s.quality_profiles.profiles[0]!.final_model_bytes = 20_000_000_001 as never)],
    ["fractional model bytes", (s) => (s.quality_profiles.profiles[1]!.live_model_bytes = 1.5)],
    ["another recording fallback", (s) => (s.quality_profiles.profiles[0]!.recording_fallback = "stop")],
    ["the selected lite not installed", (s) => {
      s.quality_profiles.selected_profile = "lite";
      s.quality_profiles.profiles[0]!.selected = true;
      s.quality_profiles.profiles[1]!.selected = false;
    }],
    ["a selection that names another profile", (s) => (s.quality_profiles.selected_profile = "maximum")],
    ["two selected profiles", (s) => (s.quality_profiles.profiles[0] = { ...profile("standard", true), profile_id: "lite" })],
    ["a selection with the basis of none", (s) => (s.quality_profiles.selection_basis = "no_verified_profile")],
    ["a selected profile not verified", (s) => (s.quality_profiles.profiles[1]!.verified = false)],
    ["network used by the bootstrap", (s) => (s.bootstrap.network_used = true as never)],
    ["another pack", (s) => (s.bootstrap.pack_id = "vornai-windows-local-asr-v2" as never)],
    ["an upper-case manifest hash", (s) => (s.bootstrap.pack_manifest_sha256 = "A".repeat(64))],
    ["a malformed bootstrap reason", (s) => (s.bootstrap.reason = "bad reason" as never)],
  ];
  it.each(refused)("refuses %s", (_name, spoil) => {
    const value = status();
    spoil(value);
    expect(readManagedSpeechStatus(value)).toBeNull();
  });
});
