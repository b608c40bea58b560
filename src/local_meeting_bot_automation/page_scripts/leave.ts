// The leave script: presses the provider's leave control.
// With `__vornaiCdpInputMode` it answers {action, targets}; without, it clicks itself and answers true or false.
import { LEAVE } from "./controls";
import { buildModel, candidates, click, clickTarget, declaredVariantNumber, inputMode, labelIn, oncePainted,
  type Target } from "./page_model";

type Answer = boolean | { action: boolean; targets: Target[] };

function nothing(): Answer {
  return inputMode() ? { action: false, targets: [] } : false;
}

export function leave(): Answer {
  try {
    const model = buildModel(false);
    if (!model || declaredVariantNumber(model) === -1) return nothing();
    const control = candidates(model, 'button,[role="button"]').find((element) =>
      labelIn(element, LEAVE[model.provider], false),
    );
    if (!control) return nothing();
    if (!inputMode()) {
      click(control);
      return true;
    }
    const target = clickTarget(control);
    return target ? { action: true, targets: [target] } : nothing();
  } catch {
    return nothing();
  }
}

export default oncePainted(leave);
