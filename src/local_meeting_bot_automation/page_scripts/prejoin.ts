// The pre-join script: types the bot's name and turns camera and microphone off.
// With `__vornaiCdpInputMode` it answers {ok: true, targets} for the worker's native clicks; without, it clicks
// itself and answers true. A page that is not the provider's answers false and nothing is touched.
import { TURN_OFF } from "./controls";
import { BOT_NAME, buildModel, candidates, click, clickTarget, declaredVariantNumber, inputMode, labelIn, nameField,
  oncePainted, type Target } from "./page_model";

function typeName(field: HTMLInputElement): void {
  // The element's own setter, so that page frameworks that track the value see a change.
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  if (setter) setter.call(field, BOT_NAME);
  else field.value = BOT_NAME;
  field.dispatchEvent(new Event("input", { bubbles: true }));
  field.dispatchEvent(new Event("change", { bubbles: true }));
}

export function prejoin(): boolean | { ok: true; targets: Target[] } {
  try {
    const model = buildModel(false);
    if (!model || declaredVariantNumber(model) === -1) return false;
    const found = candidates(model, 'button,[role="button"],input');
    const field = nameField(found);
    if (field !== null && field.value !== BOT_NAME) typeName(field);
    const turnOff = found.filter((element) => element.tagName === "BUTTON" && labelIn(element, TURN_OFF[model.provider]));
    if (!inputMode()) {
      for (const element of turnOff) click(element);
      return true;
    }
    const targets: Target[] = [];
    for (const element of turnOff) {
      const target = clickTarget(element);
      if (target) targets.push(target);
    }
    return { ok: true, targets };
  } catch {
    return false;
  }
}

export default oncePainted(prejoin);
