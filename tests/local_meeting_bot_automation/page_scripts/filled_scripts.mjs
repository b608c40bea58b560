// The built page scripts filled as the worker fills them, with the test service settings' hosts as JSON literals
// (the Zoom sign-in host unset, as by default). Shared by the page-script tables and bench/page-probe.
import { readFileSync } from "node:fs";

const DIST = new URL("../../../src/local_meeting_bot_automation/page_scripts/dist/", import.meta.url);

export const TEST_HOSTS = {
  __VORNAI_HOST_GOOGLE_MEET__: "meet.vornai.localhost",
  __VORNAI_HOST_GOOGLE_SIGN_IN__: "accounts.vornai.localhost",
  __VORNAI_HOST_ZOOM__: "zoom.vornai.localhost",
  __VORNAI_HOST_ZOOM_SIGN_IN__: null,
  __VORNAI_HOST_TEAMS_WORK__: "teams.vornai.localhost",
  __VORNAI_HOST_TEAMS_PERSONAL__: "teamslive.vornai.localhost",
  __VORNAI_HOST_MICROSOFT_WORK_SIGN_IN__: "login.vornai.localhost",
  __VORNAI_HOST_MICROSOFT_PERSONAL_SIGN_IN__: "loginlive.vornai.localhost",
};

// name: "probe", "prejoin", "join" or "leave".
export function filledScript(name) {
  let text = readFileSync(new URL(`${name}.js`, DIST), "utf8");
  for (const [placeholder, host] of Object.entries(TEST_HOSTS)) text = text.split(placeholder).join(JSON.stringify(host));
  return text;
}
