// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { isUuidV7, newUuidV7 } from "./uuid";

afterEach(() => vi.unstubAllGlobals());

describe("isUuidV7", () => {
  const cases: Array<[unknown, boolean]> = [
    ["0190f3a8-7c1e-7abc-8def-0123456789ab", true],
    ["0190f3a8-7c1e-7abc-bdef-0123456789ab", true],
    ["0190F3A8-7C1E-7ABC-8DEF-0123456789AB", false],
    ["0190f3a8-7c1e-4abc-8def-0123456789ab", false],
    ["0190f3a8-7c1e-7abc-cdef-0123456789ab", false],
    ["0190f3a87c1e7abc8def0123456789ab", false],
    [" 0190f3a8-7c1e-7abc-8def-0123456789ab", false],
    [42, false],
  ];
  it.each(cases)("%s", (text, expected) => expect(isUuidV7(text)).toBe(expected));
});

describe("newUuidV7", () => {
  it("writes the time big-endian into the first 48 bits and stays unique within a millisecond", () => {
    const now = 0x0190f3a87c1e;
    const first = newUuidV7(now);
    const second = newUuidV7(now);
    expect(isUuidV7(first) && isUuidV7(second)).toBe(true);
    expect(first).not.toBe(second);
    expect(first.replace("-", "").slice(0, 12)).toBe("0190f3a87c1e");
    expect(second.replace("-", "").slice(0, 12)).toBe("0190f3a87c1e");
  });

  it("sets version and variant bits over any random bytes, also without a cryptographic source", () => {
    vi.stubGlobal("crypto", undefined);
    vi.spyOn(Math, "random").mockReturnValue(0.999999);
    const id = newUuidV7(0);
    expect(id).toBe("00000000-0000-7fff-bfff-ffffffffffff");
    vi.restoreAllMocks();
  });
});
