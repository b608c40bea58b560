// Keeps the keyboard inside a dialog's buttons while it is open and gives the focus back afterwards.
import { useLayoutEffect } from "react";

function enabledButtons(dialog: HTMLElement): HTMLButtonElement[] {
  return Array.from(dialog.querySelectorAll("button")).filter((button) => !button.disabled);
}

export type DialogFocusOptions = {
  active: boolean;
  dialog: HTMLElement | null;
  trigger: HTMLElement | null;
  onCancel: () => void;
};

// Installs the trap; the returned disposal ends it. Nothing happens while inactive. Call it from a layout effect: a
// dialog that closes on a late answer, outside any event, has to move the focus in the commit that removes it; a
// passive effect runs later and leaves the focus on the page's body meanwhile.
export function trapDialogFocus({ active, dialog, trigger, onCancel }: DialogFocusOptions): () => void {
  if (!active || !dialog) return () => {};
  enabledButtons(dialog)[0]?.focus();
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onCancel();
      return;
    }
    if (event.key !== "Tab") return;
    const buttons = enabledButtons(dialog);
    if (buttons.length === 0) return;
    event.preventDefault();
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const step = event.shiftKey ? -1 : 1;
    const next = at === -1 ? (event.shiftKey ? buttons.length - 1 : 0) : (at + step + buttons.length) % buttons.length;
    buttons[next]?.focus();
  };
  document.addEventListener("keydown", onKeyDown, true);
  return () => {
    document.removeEventListener("keydown", onKeyDown, true);
    if (trigger && trigger.isConnected) trigger.focus();
  };
}

export function useDialogFocusTrap(options: DialogFocusOptions): void {
  const { active, dialog, trigger, onCancel } = options;
  useLayoutEffect(() => trapDialogFocus({ active, dialog, trigger, onCancel }), [active, dialog, trigger, onCancel]);
}
