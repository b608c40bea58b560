// Meeting file imports at the stand-in: a streamed body stored with its digest, one receipt per operation id, the
// size cap, the committed-then-dropped answer, and receipts that outlive a restart.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync, rmSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import { test } from "node:test";
import { eventually, get, start, tokenOf } from "./launch.js";
import { openCore } from "./session-client.js";

const OPERATION = "019b0000-0000-7000-8000-000000000001";

function upload(cookie: string, operationId: string, body: Buffer, extra = ""): Promise<{ status: number; json: any } | "dropped"> {
  const query = new URLSearchParams({ filename: "会議.WAV", title: "取り込み", operation_id: operationId }).toString() + extra;
  return new Promise((resolve, reject) => {
    const call = request(
      { host: "127.0.0.1", port: 8765, method: "POST", path: `/api/v1/meetings/import-file?${query}`, headers: { cookie, "content-type": "application/octet-stream", "content-length": body.length }, agent: false },
      (response) => {
        let text = "";
        response.setEncoding("utf8");
        response.on("data", (chunk: string) => (text += chunk));
        response.on("end", () => resolve({ status: response.statusCode ?? 0, json: text ? JSON.parse(text) : null }));
      },
    );
    call.on("error", (error: NodeJS.ErrnoException) => (error.code === "ECONNRESET" || error.message === "socket hang up" ? resolve("dropped") : reject(error)));
    // In pieces, as a browser streams a large file.
    for (let at = 0; at < body.length; at += 65_536) call.write(body.subarray(at, at + 65_536));
    call.end();
  });
}

test("a streamed file is stored with its digest; a repeated id keeps the earlier import; the cap refuses more", async () => {
  const { call, cookie } = await openCore({ import_limit_bytes: 1_000_000 });
  const file = Buffer.alloc(700_001, 7);
  file.write("RIFF", 0);
  const first = await upload(cookie, OPERATION, file);
  assert.notEqual(first, "dropped");
  if (first === "dropped") return;
  assert.equal(first.status, 201);
  assert.equal(first.json.import_operation_id, OPERATION);
  const stored = (await call(`/__control/imports/${OPERATION}`)).json;
  assert.equal(stored.sha256, createHash("sha256").update(file).digest("hex"));
  assert.equal(stored.size_bytes, file.length);
  const meetings = (await call("/api/v1/meetings")).json.meetings;
  assert.equal(meetings[0].meeting_id, first.json.meeting_id);
  assert.equal(meetings[0].final_processing.status, "queued");

  const again = await upload(cookie, OPERATION, Buffer.from("other content"));
  assert.deepEqual(again !== "dropped" && [again.status, again.json.detail.code], [409, "import_operation_conflict"]);
  assert.equal((await call(`/api/v1/meetings/import-receipts/${OPERATION}`)).json.meeting_id, first.json.meeting_id);

  const big = await upload(cookie, "019b0000-0000-7000-8000-000000000002", Buffer.alloc(1_000_001));
  assert.equal(big !== "dropped" && big.status, 413);
  assert.equal((await call("/api/v1/meetings/import-receipts/019b0000-0000-7000-8000-000000000002")).status, 404);
  const refused: Array<[string, string]> = [
    ["an upper-case operation id", OPERATION.toUpperCase().replace("0001", "0003")],
    ["an unknown project", "019b0000-0000-7000-8000-000000000004"],
  ];
  for (const [name, id] of refused) {
    const answer = await upload(cookie, id, Buffer.from("x"), name === "an unknown project" ? "&project_id=019b0000-0000-7000-8000-00000000ffff" : "");
    assert.equal(answer !== "dropped" && answer.status, 400, name);
  }
});

test("a commit whose answer is dropped leaves a receipt that a restart with kept state still answers", async () => {
  const first = await openCore({ persist_state: true });
  await first.call("/__control/faults", "PUT", [{ method: "POST", path: "/api/v1/meetings/import-file", kind: "commit_then_drop", times: 1 }]);
  const before = (await first.call("/api/v1/health")).json.runtime_instance_id;
  assert.equal(await upload(first.cookie, OPERATION, Buffer.from("RIFF....WAVE")), "dropped");
  const receipt = (await first.call(`/api/v1/meetings/import-receipts/${OPERATION}`)).json;
  assert.equal(receipt.import_operation_id, OPERATION);
  first.core.child.kill("SIGKILL");
  await first.core.exited;
  rmSync(join(first.core.root, "cache", "api-session.token"));
  const again = start(undefined, undefined, {}, first.core.home);
  const token = await eventually(() => tokenOf(again.root));
  const opened = await eventually(() => get("/api/v1/health", { "x-vornai-session": token }));
  assert.notEqual(JSON.parse(opened.body).runtime_instance_id, before);
  const cookie = String(opened.headers["set-cookie"]).split(";")[0] ?? "";
  const kept = JSON.parse((await get(`/api/v1/meetings/import-receipts/${OPERATION}`, { cookie })).body);
  assert.equal(kept.meeting_id, receipt.meeting_id);
  assert.ok(readFileSync(join(first.core.home, "program", "local-core-state.json"), "utf8").includes(OPERATION));
});
