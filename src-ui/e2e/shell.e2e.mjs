// The shell's loads in chromium against the stand-in: the demo data, and answers refused whole by fault rules.
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();

test("the demo data selects the running recording and fills the storage pieces", async ({ open }) => {
  const page = await open("#page=notes");
  await page.waitForSelector("[data-selected-meeting]");
  const selected = await page.locator("[data-surface=main]").getAttribute("data-selected-meeting");
  const meetings = await page.evaluate(async () => (await (await fetch("/api/v1/meetings")).json()).meetings);
  expect(selected === meetings[2].meeting_id && meetings[2].status === "recording", "the third meeting is selected", { selected });
  await page.getByText("空き 279 GB").waitFor();
  await page.getByRole("button", { name: "保存先設定を開く（現在はこの端末）" }).waitFor();
});

test("a meeting list with one bad entry is refused whole", async ({ core, open }) => {
  const meetings = [{ meeting_id: "a", title: "t", status: "verified", record_version: 1 }, { meeting_id: "b", title: "t", status: "recording", record_version: -1 }];
  await core.control.faults([{ method: "GET", path: "/api/v1/meetings", kind: "answer", status: 200, body: { meetings } }]);
  const page = await open("#page=notes");
  await page.getByRole("alert").getByText("会議一覧の応答形式を確認できませんでした。").waitFor();
  const selected = await page.locator("[data-surface=main]").getAttribute("data-selected-meeting");
  expect(selected === null, "nothing of the refused list is kept", selected);
});

test("a directory with a project of another workspace is refused", async ({ core, open }) => {
  await core.control.faults([
    { method: "GET", path: "/api/v1/projects", kind: "answer", status: 200, body: { projects: [{ project_id: "p", workspace_id: "019a0000-0000-7000-8000-000000000000" }] } },
  ]);
  const page = await open("#page=home");
  await page.getByRole("alert").getByText("ワークスペース管理APIの応答を安全に確認できませんでした。").waitFor();
  await page.getByRole("button", { name: "再試行" }).waitFor();
});

test("a capacity answer with an extra member shows the error state", async ({ core, open }) => {
  await core.control.faults([{ method: "GET", path: "/api/v1/storage/capacity", kind: "extra_member" }]);
  const page = await open("#page=home");
  await page.getByText("容量を取得できませんでした").waitFor();
});

await run();
