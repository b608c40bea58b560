// A confirmation of the review tab: the keyboard stays on its buttons, Escape cancels, and the focus goes back to
// the control that opened it.
import { useId, useLayoutEffect, useRef } from "react";
import { trapDialogFocus } from "../foundation";

export type ReviewConfirmProps = {
  title: string;
  body: string;
  confirmLabel: string;
  onCancel: () => void;
  onConfirm: () => void;
};

export function ReviewConfirm({ title, body, confirmLabel, onCancel, onConfirm }: ReviewConfirmProps) {
  const dialog = useRef<HTMLDivElement>(null);
  const cancel = useRef(onCancel);
  cancel.current = onCancel;
  const id = useId();
  // A layout effect, as `trapDialogFocus` asks: the focus comes back in the commit that removes the dialog.
  useLayoutEffect(() => {
    const trigger = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    return trapDialogFocus({ active: true, dialog: dialog.current, trigger, onCancel: () => cancel.current() });
  }, []);
  return (
    <div ref={dialog} role="alertdialog" aria-modal="true" aria-labelledby={`${id}-title`} aria-describedby={`${id}-body`} className="pv-dialog pv-review-confirm">
      <h4 id={`${id}-title`}>{title}</h4>
      <p id={`${id}-body`}>{body}</p>
      <button type="button" onClick={onCancel}>
        キャンセル
      </button>
      <button type="button" onClick={onConfirm}>
        {confirmLabel}
      </button>
    </div>
  );
}
