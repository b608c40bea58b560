// The look every secondary window shares: its display settings, followed across windows, and the glass theme button.
import { useState, useSyncExternalStore } from "react";
import { Icon, secondaryDisplaySettings, type SecondaryDisplaySettings } from "../foundation";

export function useSecondaryLook(): { look: SecondaryDisplaySettings; toggleGlassTheme: () => void } {
  const [store] = useState(() => secondaryDisplaySettings());
  const look = useSyncExternalStore(store.subscribe, store.get);
  return { look, toggleGlassTheme: store.toggleGlassTheme };
}

export function GlassThemeToggle({ look, onToggle, className }: { look: SecondaryDisplaySettings; onToggle: () => void; className: string }) {
  const light = look.glassTheme === "light";
  return (
    <button
      type="button"
      className={className}
      aria-label={light ? "黒いすりガラスに切り替える" : "白いすりガラスに切り替える"}
      aria-pressed={light}
      title={light ? "黒いすりガラス" : "白いすりガラス"}
      onClick={onToggle}
    >
      <Icon name={light ? "moon" : "sun"} size={16} />
    </button>
  );
}

// The classes of a window's root from its look, under the window kind's prefix.
export function lookClasses(prefix: string, look: SecondaryDisplaySettings, themeWord: string): string[] {
  return [
    `${prefix}-${themeWord}-${look.glassTheme}`,
    `${prefix}-glass-transparency-${look.liquidGlassTransparency}`,
    `${prefix}-density-${look.density}`,
    `${prefix}-text-size-${look.noteFontSize}`,
    `${prefix}-font-${look.fontFamily}`,
  ];
}
