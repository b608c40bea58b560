import type { ReactNode } from "react";
import { Icon, type IconName } from "./icon";

// The page's one message line: an error wins over a notice.
export function MessageBanner({
  error,
  notice,
  onRetry,
  onDismissNotice,
}: {
  error?: string | null;
  notice?: string | null;
  onRetry?: (() => void) | null;
  onDismissNotice?: (() => void) | null;
}) {
  if (error) {
    return (
      <div className="pv-message error" role="alert">
        <span>{error}</span>
        {onRetry && (
          <button type="button" onClick={onRetry}>
            再試行
          </button>
        )}
      </div>
    );
  }
  if (!notice) return null;
  return (
    <div className="pv-message success" role="status">
      <span>{notice}</span>
      {onDismissNotice && (
        <button type="button" aria-label="通知を閉じる" onClick={onDismissNotice}>
          <Icon name="close" size={16} />
        </button>
      )}
    </div>
  );
}

export function PageHeader({
  title,
  description,
  backLabel = "戻る",
  onBack,
  actions,
}: {
  title: string;
  description?: ReactNode;
  backLabel?: string;
  onBack?: () => void;
  actions?: ReactNode;
}) {
  return (
    <header className="pv-page-header">
      {onBack && (
        <button type="button" className="pv-page-back" onClick={onBack}>
          <Icon name="back" size={18} />
          <span>{backLabel}</span>
        </button>
      )}
      <div className="pv-page-heading">
        <h1>{title}</h1>
        {description && <p>{description}</p>}
      </div>
      {actions && <div className="pv-page-actions">{actions}</div>}
    </header>
  );
}

export function EmptyState({ icon, title, body, action }: { icon: IconName; title: string; body?: ReactNode; action?: ReactNode }) {
  return (
    <div className="pv-empty-state">
      <Icon name={icon} size={32} />
      <h2>{title}</h2>
      {body && <p>{body}</p>}
      {action}
    </div>
  );
}
