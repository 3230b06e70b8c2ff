// Progress events can come far faster than frames (about 140 a second while a scan lists folders); each
// shown value costs a render and a paint, so only the newest value of a frame is handed on.

export interface PerFrame<T> {
  /** Keeps the value; the next frame hands on the newest one kept. */
  push(value: T): void;
  /** Hands on the value kept, if any, now. */
  flush(): void;
  /** Drops the value kept and the frame asked for. */
  cancel(): void;
}

export function perFrame<T>(apply: (value: T) => void): PerFrame<T> {
  let frame = 0;
  let kept: { value: T } | null = null;
  const cancel = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    kept = null;
  };
  const flush = () => {
    const value = kept;
    cancel();
    if (value) apply(value.value);
  };
  return {
    push(value) {
      kept = { value };
      if (!frame) frame = requestAnimationFrame(flush);
    },
    flush,
    cancel,
  };
}
