// The api section's cards run one operation at a time and drop what arrives after they are gone.
import { useCallback, useEffect, useRef, useState } from "react";

export function useCardOperation() {
  const [running, setRunning] = useState(false);
  const [notice, setNotice] = useState("");
  const [error, setError] = useState("");
  const mounted = useRef(true);
  // Set at once, before a render could disable the buttons, so a double click runs one step.
  const busy = useRef(false);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // A step starts only while none runs, and clears the last notice and error first.
  const operate = useCallback(async (step: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    setRunning(true);
    setNotice("");
    setError("");
    try {
      await step();
    } finally {
      busy.current = false;
      if (mounted.current) setRunning(false);
    }
  }, []);

  return { running, notice, error, setNotice, setError, mounted, operate };
}
