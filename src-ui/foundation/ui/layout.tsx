// Two small pieces of the one look whose markup the stylesheet cannot supply: a metadata list whose items are
// drawn apart with a separator, so values never run together, and a row of actions with a gap that wraps.
import type { ReactNode } from "react";

export function MetaList({ items, className }: { items: readonly string[]; className?: string }) {
  return (
    <ul className={className ? `pv-meta-list ${className}` : "pv-meta-list"}>
      {items.map((item, index) => (
        <li key={`${index}:${item}`}>{item}</li>
      ))}
    </ul>
  );
}

// No toolbar role: that role promises arrow-key movement between the actions, and these keep plain Tab order.
export function Toolbar({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={className ? `pv-toolbar ${className}` : "pv-toolbar"}>{children}</div>;
}
