// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { errorAnswer, installFakeLocalApi, ok, type FakeLocalApi } from "../test-support/fake-local-api";
import { createGlossaryTerm, deleteGlossaryTerm, updateGlossaryTerm, type GlossaryContext } from "./glossary";

const VALUES = { canonical: " ZetaLab ", reading: "", category: "product_service", priority: 0.5, approved: false };

let api: FakeLocalApi | null = null;
afterEach(() => {
  api?.uninstall();
  api = null;
});

function context(reload: () => Promise<boolean> = async () => true) {
  const seen = { errors: [] as string[], notices: [] as string[], busy: [] as boolean[] };
  const value: GlossaryContext = {
    slot: { current: null },
    mounted: () => true,
    reloadGlossary: reload,
    setGeneralError: (text) => seen.errors.push(text),
    setNotice: (text) => seen.notices.push(text),
    onSlotChange: () => seen.busy.push(value.slot.current !== null),
  };
  return { value, seen };
}

describe("glossary create", () => {
  it("posts the trimmed term with empty lists, reloads and says it was saved", async () => {
    api = installFakeLocalApi({ "POST /api/v1/glossary": ok({}) });
    const { value, seen } = context();
    expect(await createGlossaryTerm(value, VALUES)).toBe(true);
    expect(api.requests[0]!.body).toEqual({ canonical: "ZetaLab", reading: "", aliases: [], misrecognitions: [], category: "product_service", approved: false, priority: 0.5 });
    expect(seen.notices.at(-1)).toBe("用語「ZetaLab」を保存しました。");
    expect(seen.busy).toEqual([true, false]);
  });

  it("reports success with the reload's failure in the error", async () => {
    api = installFakeLocalApi({ "POST /api/v1/glossary": ok({}) });
    const { value, seen } = context(async () => {
      throw new Error("offline");
    });
    expect(await createGlossaryTerm(value, VALUES)).toBe(true);
    expect(seen.errors.at(-1)).toBe("用語「ZetaLab」を保存しました。 ただし最新状態の再読込に失敗しました。再試行して保存済みの結果を確認してください。");
  });

  it.each([
    ["while another change runs", { busy: true, canonical: "ZetaLab" }],
    ["with a blank canonical", { busy: false, canonical: "  " }],
  ])("sends nothing %s", async (_name, { busy, canonical }) => {
    api = installFakeLocalApi({ "POST /api/v1/glossary": ok({}) });
    const { value } = context();
    if (busy) value.slot.current = "project:create";
    expect(await createGlossaryTerm(value, { ...VALUES, canonical })).toBe(false);
    expect(api.requests).toHaveLength(0);
  });

  it("shows a refusal as the general error and frees the slot", async () => {
    api = installFakeLocalApi({ "POST /api/v1/glossary": errorAnswer(409, { detail: { code: "glossary_term_exists" } }) });
    const { value, seen } = context();
    expect(await createGlossaryTerm(value, VALUES)).toBe(false);
    expect(seen.errors.at(-1)).not.toBe("");
    expect(seen.notices.filter((notice) => notice !== "")).toEqual([]);
    expect(value.slot.current).toBeNull();
  });
});

describe("glossary update and delete", () => {
  const TERM = { glossary_term_id: "t/1", canonical: "旧表記", version: 4 };
  const PATH = "/api/v1/glossary/t%2F1";

  it("patches the term with its version and says it was updated", async () => {
    api = installFakeLocalApi({ [`PATCH ${PATH}`]: ok({}) });
    const { value, seen } = context();
    expect(await updateGlossaryTerm(value, TERM, { ...VALUES, aliases: ["Zeta"] })).toBe(true);
    expect(api.requests[0]!.body).toEqual({ expected_version: 4, canonical: "ZetaLab", reading: "", aliases: ["Zeta"], misrecognitions: [], category: "product_service", approved: false, priority: 0.5 });
    expect(seen.notices.at(-1)).toBe("用語「ZetaLab」を更新しました。");
  });

  it("deletes with the version in the query and names the term", async () => {
    api = installFakeLocalApi({ [`DELETE ${PATH}`]: ok({}) });
    const { value, seen } = context();
    expect(await deleteGlossaryTerm(value, TERM)).toBe(true);
    expect([api.requests[0]!.query, api.requests[0]!.init.body]).toEqual(["?expected_version=4", undefined]);
    expect(seen.notices.at(-1)).toBe("用語「旧表記」を削除しました。");
  });

  it.each([
    ["update", (value: GlossaryContext) => updateGlossaryTerm(value, TERM, VALUES), "PATCH"],
    ["delete", (value: GlossaryContext) => deleteGlossaryTerm(value, TERM), "DELETE"],
  ])("a version conflict on %s reports false with the error", async (_name, change, method) => {
    api = installFakeLocalApi({ [`${method} ${PATH}`]: errorAnswer(409, { detail: { code: "version_conflict" } }) });
    const { value, seen } = context();
    expect(await change(value)).toBe(false);
    expect(seen.errors.at(-1)).not.toBe("");
    expect(value.slot.current).toBeNull();
  });

  it("sends no update with a blank canonical", async () => {
    api = installFakeLocalApi({});
    expect(await updateGlossaryTerm(context().value, TERM, { ...VALUES, canonical: " " })).toBe(false);
    expect(api.requests).toHaveLength(0);
  });
});
