// The workspace's account load: the status, and the allowance when signed in. A summary a card reported after
// the load began wins: the load drops its result when its counter value is no longer current.
import { fetchAccountStatus } from "./managed-cloud-requests";
import { accountSummaryOf, UNAVAILABLE_ACCOUNT_SUMMARY, type AccountSummary } from "./managed-cloud-status";

export type AccountSummaryCounter = { current: number };

export async function loadWorkspaceAccount(counter: AccountSummaryCounter, signal?: AbortSignal): Promise<AccountSummary | null> {
  const mine = counter.current;
  let summary: AccountSummary;
  try {
    let status = await fetchAccountStatus("status", signal);
    if (status.authenticated) status = await fetchAccountStatus("allowance", signal);
    summary = accountSummaryOf(status);
  } catch {
    summary = UNAVAILABLE_ACCOUNT_SUMMARY;
  }
  return counter.current === mine ? summary : null;
}
