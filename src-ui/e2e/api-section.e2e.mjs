// The settings page's api section in chromium against the stand-in: a grant issued, copied and stopped without a
// secret in any answer, and the history moved through its files: export, import with the receipt download, the
// same bundle again giving the same receipt, and the acknowledgement that settles the sent items.
import { readFileSync } from "node:fs";
import { createBrowserSuite, expect, launchStandIn } from "./support.mjs";

const { test, run } = createBrowserSuite();
const WAIT = { timeout: 30_000 };

const syncCard = (page) => page.getByRole("region", { name: "履歴を別のPCへ移行" });
async function syncCounts(card) {
  const text = await card.getByText(/^送信待ち \d+件・受信済み \d+件$/).textContent({ timeout: 30_000 });
  return text.match(/\d+/g).map(Number);
}

test("a grant created is listed first with its snippets open and stopped shows 停止済み", async ({ context, open }) => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: "http://127.0.0.1:8765" });
  const answers = [];
  context.on("response", (response) => {
    if (response.url().includes("/api/v1/mcp/")) answers.push(response.text().catch(() => ""));
  });
  const page = await open("#page=settings&section=api");
  const card = page.getByRole("region", { name: "外部AI連携（MCP）" });
  await card.getByText("発行済みの連携はまだありません。上のフォームから作成できます。").waitFor(WAIT);
  const name = card.getByRole("textbox", { name: "連携の名前（どのAIツールか分かる名前）" });
  for (const client of ["Claude Code", "Codex"]) {
    await name.fill(client);
    await card.getByRole("button", { name: "連携を作成" }).click();
    await card.getByText("連携を作成しました。下の接続設定をお使いのAIツールへ貼り付けてください。").waitFor(WAIT);
  }
  const rows = card.getByRole("listitem");
  expect((await rows.first().locator("strong").textContent()) === "Codex", "the newest grant first", await rows.allTextContents());
  await rows.first().getByRole("button", { name: "接続設定を隠す" }).waitFor(WAIT);
  expect((await rows.nth(1).getByRole("button", { name: "接続設定を表示" }).count()) === 1, "one grant's snippets open at a time");
  const toml = await card.getByLabel("Codex（config.toml）", { exact: true }).textContent();
  const lines = toml.split("\n");
  expect(lines.length === 7 && lines[0] === "[mcp_servers.vornai-voice]" && /^command = ".+vornai-local-core"$/.test(lines[1]), "the TOML snippet", lines);
  expect(/\.capability",$/.test(lines[5]), "the last argument names the protected file", lines);
  await card.getByRole("button", { name: "Claude Code（.mcp.json）をコピー" }).click();
  await card.getByText("接続設定をコピーしました。").waitFor(WAIT);
  const copied = JSON.parse(await page.evaluate(() => navigator.clipboard.readText()));
  expect(copied.mcpServers["vornai-voice"].args.length === 3, "the copied .mcp.json", copied);
  await card.getByText("VornAI Daruv本体を起動したままにしてください。", { exact: false }).waitFor(WAIT);
  await rows.first().getByRole("button", { name: "連携を停止" }).click();
  await card.getByText("連携を停止しました。この接続設定は使えなくなります。").waitFor(WAIT);
  await rows.first().getByText("停止済み").waitFor(WAIT);
  expect((await rows.first().getByRole("button").count()) === 0, "a stopped grant has no buttons");
  // A reload reads the list again: the stopped grant stays stopped.
  await page.reload();
  await card.getByRole("listitem").first().getByText("停止済み").waitFor(WAIT);
  const bodies = await Promise.all(answers);
  expect(bodies.length >= 4 && bodies.every((body) => !body.includes('"secret"')), "no answer carries a secret", bodies);
});

test("export, import with its receipt, the same bundle again, and the acknowledgement change the counts", async ({ open }) => {
  const page = await open("#page=settings&section=api");
  const card = syncCard(page);
  const counts = () => syncCounts(card);
  await card.getByText(/^送信待ち \d+件/).waitFor(WAIT);
  const [waiting, received] = await counts();
  expect(waiting > 4 && received === 0, "the demo's starting counts", [waiting, received]);

  const [bundleDownload] = await Promise.all([page.waitForEvent("download", WAIT), card.getByRole("button", { name: "履歴を書き出す" }).click()]);
  expect(bundleDownload.suggestedFilename() === "vornai-history-bundle.json", "the bundle's name", bundleDownload.suggestedFilename());
  const bundlePath = await bundleDownload.path();
  const bundleText = readFileSync(bundlePath, "utf8");
  expect(bundleText.length < 65_536 && JSON.parse(bundleText).items.length === 4 && bundleText.includes('\n  "bundle_id"'), "the bundle as the local core answered, two-space indented", bundleText.length);
  await card.getByText("履歴バンドルを書き出しました。受信先で読み込んでください。").waitFor(WAIT);

  const importOnce = async () => {
    const [download] = await Promise.all([page.waitForEvent("download", WAIT), card.getByLabel("履歴バンドルのファイル").setInputFiles(bundlePath)]);
    expect(download.suggestedFilename() === "vornai-history-receipt.json", "the receipt's name", download.suggestedFilename());
    await card.getByText("履歴を取り込み、送信元用の受領証を書き出しました。").waitFor(WAIT);
    return { path: await download.path(), text: readFileSync(await download.path(), "utf8") };
  };
  const receipt = await importOnce();
  await card.getByText(/^この端末の受信カーソル: [A-Za-z0-9_-]+$/).waitFor(WAIT);
  expect((await counts())[1] === 4, "four received", await counts());
  const again = await importOnce();
  expect(again.text === receipt.text, "the same bundle gives the same receipt", [receipt.text, again.text]);
  expect((await counts())[1] === 4, "nothing received twice", await counts());

  await card.getByLabel("受領証のファイル").setInputFiles(receipt.path);
  await card.getByText("受領証を確認し、送信済み履歴を確定しました。").waitFor(WAIT);
  expect((await counts())[0] === waiting - 4, "the acknowledged items leave the waiting count", await counts());
});

test("a file the card cannot read sends nothing and says nothing changed", async ({ core, open }) => {
  const page = await open("#page=settings&section=api");
  const card = syncCard(page);
  await card.getByText(/^送信待ち \d+件/).waitFor(WAIT);
  await card.getByLabel("受領証のファイル").setInputFiles({ name: "r.json", mimeType: "application/json", buffer: Buffer.alloc(65_537, 0x20) });
  await card.getByText("受領証のファイルを読み取れませんでした。送信状態は変更されていません。").waitFor(WAIT);
  await card.getByLabel("履歴バンドルのファイル").setInputFiles({ name: "b.json", mimeType: "application/json", buffer: Buffer.from("{") });
  await card.getByText("履歴バンドルのファイルを読み取れませんでした。ローカルの同期状態は変更されていません。").waitFor(WAIT);
  const sent = (await core.control.requests()).filter((entry) => /history\/(import|ack)$/.test(entry.path));
  expect(sent.length === 0, "no request", sent);
});

test("two PCs: export on one, import on the other with its receipt, acknowledgement back on the first", async ({ context, open }) => {
  // The other PC: a second local core on its own port, reached by a browser context of its own; the page's requests
  // are relative, so each page talks only to the local core that served it.
  const other = await launchStandIn({ lenient: true, control: true, fixture: "demo", listen_port: 8766 });
  const otherContext = await context.browser().newContext({ viewport: { width: 1440, height: 900 } });
  try {
    const pageA = await open("#page=settings&section=api");
    const cardA = syncCard(pageA);
    await cardA.getByText(/^送信待ち \d+件/).waitFor(WAIT);
    const [waitingA, receivedA] = await syncCounts(cardA);
    const [bundle] = await Promise.all([pageA.waitForEvent("download", WAIT), cardA.getByRole("button", { name: "履歴を書き出す" }).click()]);
    await cardA.getByText("履歴バンドルを書き出しました。受信先で読み込んでください。").waitFor(WAIT);

    const pageB = await otherContext.newPage();
    await pageB.goto(`http://127.0.0.1:8766/#session=${other.token}`);
    await pageB.waitForSelector("[data-surface=main][data-session-state=ready]", WAIT);
    await pageB.goto("http://127.0.0.1:8766/#page=settings&section=api");
    const cardB = syncCard(pageB);
    await cardB.getByText(/^送信待ち \d+件/).waitFor(WAIT);
    const [, receivedB] = await syncCounts(cardB);
    const [receipt] = await Promise.all([pageB.waitForEvent("download", WAIT), cardB.getByLabel("履歴バンドルのファイル").setInputFiles(await bundle.path())]);
    expect(receipt.suggestedFilename() === "vornai-history-receipt.json", "the receipt's name", receipt.suggestedFilename());
    await cardB.getByText("履歴を取り込み、送信元用の受領証を書き出しました。").waitFor(WAIT);
    await cardB.getByText(/^この端末の受信カーソル: /).waitFor(WAIT);
    expect((await syncCounts(cardB))[1] === receivedB + 4, "the other PC received four", await syncCounts(cardB));

    await cardA.getByLabel("受領証のファイル").setInputFiles(await receipt.path());
    await cardA.getByText("受領証を確認し、送信済み履歴を確定しました。").waitFor(WAIT);
    const after = await syncCounts(cardA);
    expect(after[0] === waitingA - 4 && after[1] === receivedA, "the first PC's sent items are settled", { before: [waitingA, receivedA], after });
  } finally {
    await otherContext.close();
    other.stop();
  }
});

await run();
