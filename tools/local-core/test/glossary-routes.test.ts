// The glossary's update and delete against the term's version.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openCore } from "./session-client.js";

const FIELDS = { canonical: "VornAI Daruv", reading: "ぼーんえーあいだるう", aliases: ["ダルウ"], misrecognitions: [], category: "product_service", approved: true, priority: 0.9 };

test("an update and a delete take the version the page read and refuse another", async () => {
  const { call } = await openCore();
  const [term] = (await call("/api/v1/glossary")).json.terms;
  const path = `/api/v1/glossary/${term.glossary_term_id}`;
  assert.equal((await call(path, "PATCH", { expected_version: term.version + 1, ...FIELDS })).json.detail.code, "version_conflict");
  const updated = await call(path, "PATCH", { expected_version: term.version, ...FIELDS });
  assert.equal(updated.status, 200);
  assert.deepEqual([updated.json.canonical, updated.json.aliases, updated.json.version], ["VornAI Daruv", ["ダルウ"], term.version + 1]);
  assert.equal((await call(`${path}?expected_version=${term.version}`, "DELETE")).json.detail.code, "version_conflict");
  assert.equal((await call(`${path}?expected_version=${term.version + 1}`, "DELETE")).status, 200);
  const left = (await call("/api/v1/glossary")).json.terms;
  assert.equal(left.some((entry: { glossary_term_id: string }) => entry.glossary_term_id === term.glossary_term_id), false);
  assert.equal((await call(`${path}?expected_version=1`, "DELETE")).json.detail.code, "glossary_term_not_found");
});

test("updates out of shape are refused and change nothing", async () => {
  const { call } = await openCore();
  const [first, second] = (await call("/api/v1/glossary")).json.terms;
  const path = `/api/v1/glossary/${first.glossary_term_id}`;
  const cases: Array<[string, unknown, number]> = [
    ["another term's spelling", { expected_version: first.version, ...FIELDS, canonical: second.canonical }, 409],
    ["an unknown category", { expected_version: first.version, ...FIELDS, category: "place" }, 400],
    ["33 aliases", { expected_version: first.version, ...FIELDS, aliases: Array.from({ length: 33 }, (_, index) => `a${index}`) }, 400],
    ["priority above 1", { expected_version: first.version, ...FIELDS, priority: 1.01 }, 400],
    ["no version", FIELDS, 400],
  ];
  for (const [name, body, status] of cases) assert.equal((await call(path, "PATCH", body)).status, status, name);
  assert.equal((await call(`${path}?expected_version=x`, "DELETE")).status, 400);
  assert.deepEqual((await call("/api/v1/glossary")).json.terms[0], first);
});
