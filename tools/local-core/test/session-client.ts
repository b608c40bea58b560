// A started stand-in with an opened session: calls carry its cookie and come back parsed.
import { request } from "node:http";
import { eventually, get, start, tokenOf, type Started } from "./launch.js";

export type Call = (path: string, method?: string, body?: unknown) => Promise<{ status: number; json: any; body: string }>;

export async function openCore(knobs: object = {}, reuse?: string): Promise<{ core: Started; call: Call; cookie: string }> {
  const core = reuse ? start(undefined, undefined, {}, reuse) : start({ control: true, fixture: "demo", ...knobs });
  const token = await eventually(() => tokenOf(core.root));
  const opened = await eventually(() => get("/api/v1/health", { "x-vornai-session": token }));
  const cookie = String(opened.headers["set-cookie"]).split(";")[0] ?? "";
  const call: Call = async (path, method = "GET", body) => {
    const reply = await get(path, { "content-type": "application/json", cookie }, method, body === undefined ? undefined : JSON.stringify(body));
    let json: unknown = null;
    try {
      json = JSON.parse(reply.body);
    } catch {
      // not JSON
    }
    return { status: reply.status, json, body: reply.body };
  };
  return { core, call, cookie };
}

// Reads server-sent events until the stream ends or enough were seen; the events as {event, data}.
export function readEvents(path: string, cookie: string, until: (seen: Array<{ event: string; data: any }>) => boolean, limitMs = 10_000): Promise<{ seen: Array<{ event: string; data: any }>; ended: boolean }> {
  return new Promise((resolve, reject) => {
    const seen: Array<{ event: string; data: any }> = [];
    let buffer = "";
    let done = false;
    const finish = (ended: boolean) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      call.destroy();
      resolve({ seen, ended });
    };
    const timer = setTimeout(() => finish(false), limitMs);
    const call = request({ host: "127.0.0.1", port: 8765, path, headers: { cookie }, agent: false }, (response) => {
      response.setEncoding("utf8");
      response.on("data", (chunk: string) => {
        buffer += chunk;
        let at: number;
        while ((at = buffer.indexOf("\n\n")) !== -1) {
          const block = buffer.slice(0, at);
          buffer = buffer.slice(at + 2);
          const event = /^event: (.*)$/m.exec(block)?.[1];
          const data = /^data: (.*)$/m.exec(block)?.[1];
          if (event && data) seen.push({ event, data: JSON.parse(data) });
        }
        if (until(seen)) finish(false);
      });
      response.on("end", () => finish(true));
    });
    call.on("error", (error) => (done ? undefined : reject(error)));
    call.end();
  });
}
