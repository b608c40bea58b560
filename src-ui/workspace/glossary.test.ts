import { afterEach, describe, expect, it } from "vitest";
import { errorAnswer, installFakeLocalApi, ok, type FakeLocalApi } from "../test-support/fake-local-api";
import { createGlossaryTerm, type GlossaryContext } from "./glossary";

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
