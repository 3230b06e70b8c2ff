import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { perFrame } from './perFrame';

describe('perFrame', () => {
  let frames: FrameRequestCallback[];
  beforeEach(() => {
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
    vi.stubGlobal('cancelAnimationFrame', (id: number) => {
      frames[id - 1] = () => undefined;
    });
  });
  afterEach(() => vi.unstubAllGlobals());
  const nextFrame = () => {
    const due = frames.splice(0);
    for (const f of due) f(0);
  };

  it('hands on only the newest value of each frame, and always the last one pushed', () => {
    const seen: number[] = [];
    const line = perFrame((n: number) => seen.push(n));
    for (let n = 1; n <= 5; n++) line.push(n);
    expect(seen).toEqual([]);
    nextFrame();
    expect(seen).toEqual([5]);
    nextFrame(); // nothing new: nothing handed on
    line.push(6);
    line.push(7);
    nextFrame();
    expect(seen).toEqual([5, 7]);
  });

  it('flush hands on the kept value at once and the frame adds nothing; cancel drops it', () => {
    const seen: string[] = [];
    const line = perFrame((s: string) => seen.push(s));
    line.push('a');
    line.flush();
    nextFrame();
    expect(seen).toEqual(['a']);
    line.push('b');
    line.cancel();
    nextFrame();
    line.flush();
    expect(seen).toEqual(['a']);
  });
});
