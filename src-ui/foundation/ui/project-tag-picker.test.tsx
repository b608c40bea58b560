import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ProjectTagPicker, type TaggableProject } from "./project-tag-picker";
import { trapDialogFocus } from "./dialog-focus";

afterEach(cleanup);

const projects: TaggableProject[] = [
  { project_id: "p-1", name: "営業" },
  { project_id: "p-2", name: "Sales Ops" },
  { project_id: "p-3", name: "旧案件", archived_at: "2026-01-01T00:00:00Z" },
];

function Picker({ initial, maximum }: { initial: string[]; maximum?: number }) {
  const [ids, setIds] = useState(initial);
  return (
    <>
      <ProjectTagPicker projects={projects} selectedIds={ids} onChange={setIds} maximum={maximum} idPrefix="t" />
      <span data-testid="ids">{ids.join(",")}</span>
    </>
  );
}

const ids = () => screen.getByTestId("ids").textContent;
const status = () => screen.getByRole("status").textContent;

describe("project tag picker", () => {
  it("keeps archived and unknown ids as removable chips and offers only active projects", async () => {
    render(<Picker initial={["p-3", "gone", "p-3", " "]} />);
    expect(screen.getByText("2/20件", { exact: false })).toBeTruthy();
    expect(document.querySelector(".project-tag-chip.archived")?.textContent).toBe("旧案件（アーカイブ済み）×");
    expect(screen.getByRole("button", { name: "「現在の一覧にないプロジェクト」を外す" })).toBeTruthy();
    expect(screen.getAllByRole("checkbox").map((box) => box.parentElement?.textContent)).toEqual(["営業", "Sales Ops"]);
    expect(status()).toBe("2件のタグを選択中");
    await userEvent.click(screen.getByRole("button", { name: "「旧案件」を外す" }));
    expect(ids()).toBe("gone");
    expect(status()).toBe("「旧案件」を解除しました。");
  });

  it("searches in lower case and stops at the maximum", async () => {
    render(<Picker initial={["p-1"]} maximum={1} />);
    await userEvent.type(screen.getByRole("searchbox", { name: "プロジェクトを検索して追加" }), "sales");
    expect(screen.getAllByRole("checkbox")).toHaveLength(1);
    await userEvent.click(screen.getByRole("checkbox", { name: "Sales Ops" }));
    expect(ids()).toBe("p-1");
    expect(status()).toBe("プロジェクトタグは最大1件まで選択できます。");
    await userEvent.type(screen.getByRole("searchbox"), "zzz");
    expect(screen.getByText("一致する有効なプロジェクトはありません。")).toBeTruthy();
  });

  it("adds a checked project and shows the empty chip text", async () => {
    render(<Picker initial={[]} />);
    expect(screen.getByText("未分類（タグなし）")).toBeTruthy();
    await userEvent.click(screen.getByRole("checkbox", { name: "営業" }));
    expect(ids()).toBe("p-1");
    expect(status()).toBe("「営業」を追加しました。");
  });
});

describe("dialog focus trap", () => {
  it("focuses the first enabled button, wraps Tab both ways, cancels on Escape and gives the focus back", async () => {
    document.body.innerHTML = `<button id="trigger">open</button><div id="d"><button disabled>x</button><button id="a">a</button><button id="b">b</button></div>`;
    const trigger = document.getElementById("trigger") as HTMLElement;
    trigger.focus();
    let cancelled = 0;
    const stop = trapDialogFocus({ active: true, dialog: document.getElementById("d"), trigger, onCancel: () => (cancelled += 1) });
    expect(document.activeElement?.id).toBe("a");
    await userEvent.keyboard("{Tab}");
    expect(document.activeElement?.id).toBe("b");
    await userEvent.keyboard("{Tab}");
    expect(document.activeElement?.id).toBe("a");
    await userEvent.keyboard("{Shift>}{Tab}{/Shift}");
    expect(document.activeElement?.id).toBe("b");
    await userEvent.keyboard("{Escape}");
    expect(cancelled).toBe(1);
    stop();
    expect(document.activeElement).toBe(trigger);
    document.body.innerHTML = "";
  });
});
