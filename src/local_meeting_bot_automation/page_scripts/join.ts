// The join script: presses the one join control that fits best, once the bot's identity is in place.
// With `__vornaiCdpInputMode` it answers {action, targets}; without, it clicks itself and answers the bare action:
// 0 nothing done, 1 continue in this browser, 2 join from the browser, 3 ask to join, 4 join now.
import { ASK, BROWSER_JOIN, CONTINUE, IN_MEETING, JOIN } from "./controls";
import { botIdentity, buildModel, candidates, click, clickTarget, declaredVariantNumber, inputMode,
  isSafeActionTarget, labelIn, nameField, oncePainted, type Target } from "./page_model";

type Answer = number | { action: number; targets: Target[] };

function nothing(): Answer {
  return inputMode() ? { action: 0, targets: [] } : 0;
}

export function join(): Answer {
  try {
    const model = buildModel(false);
    if (!model || declaredVariantNumber(model) === -1) return nothing();
    const found = candidates(model, 'button,[role="button"],a,input');
    if (!botIdentity(model, nameField(found))) return nothing();
    if (found.some((element) => labelIn(element, IN_MEETING))) return nothing();
    const levels = [CONTINUE, BROWSER_JOIN, ASK, JOIN];
    for (let level = 0; level < levels.length; ++level) {
      const names = levels[level]![model.provider];
      const chosen = found.find((element) => isSafeActionTarget(model, element) && labelIn(element, names));
      if (!chosen) continue;
      const action = level + 1;
      if (!inputMode()) {
        click(chosen);
        return action;
      }
      const target = clickTarget(chosen);
      return target ? { action, targets: [target] } : nothing();
    }
    return nothing();
  } catch {
    return nothing();
  }
}

export default oncePainted(join);
