import { bootstrapLocalSession, type LocalSession } from "../foundation";
import { WORKSPACE_PAGES } from "./pages";
import { WorkspaceShell } from "./shell";

// The main window's root: the workspace shell with the pages built so far.
export function MainSurfaceRoot({ openSession = bootstrapLocalSession }: { openSession?: () => Promise<LocalSession> }) {
  return <WorkspaceShell openSession={openSession} pages={WORKSPACE_PAGES} />;
}
