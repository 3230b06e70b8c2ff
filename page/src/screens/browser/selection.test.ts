import { describe, expect, it } from 'vitest';
import { selectionKey } from './records';
import { followListing, listingChange } from './selection';
import { cloudItem } from './testItems';

const item = (id: string, modified = 'Mon, 04 Mar 2024') => cloudItem({ id, name: `${id}.txt`, modified });
const key = (id: string, modified?: string) => selectionKey(item(id, modified));

describe('ticks following a listing', () => {
  // Before: a, b and c were listed in folder F, d in folder G.
  const seen = () =>
    new Map<string, string | null>([
      ['a', 'F'],
      ['b', 'F'],
      ['c', 'F'],
      ['d', 'G'],
    ]);
  it.each<[string, string[], string[], string[]]>([
    ['nothing changed: the same list', [key('a'), key('d')], ['a', 'b', 'c'], [key('a'), key('d')]],
    ['a changed entry takes its listed key, in place', [key('d'), key('a', 'old'), key('b')], ['a', 'b', 'c'], [key('d'), key('a'), key('b')]],
    ['an entry gone from F is dropped; one of another folder stays', [key('b'), key('d')], ['a', 'c'], [key('d')]],
    ['two ticks of one entry become one', [key('a', 'old'), key('b'), key('a')], ['a', 'b'], [key('a'), key('b')]],
    ['a key that is not JSON stays', ['Photos', key('c')], ['a', 'b', 'c'], ['Photos', key('c')]],
    ['an entry never listed in F, listed now, follows', [key('d', 'old')], ['d'], [key('d')]],
  ])('%s', (_, selection, listed, after) => {
    const change = listingChange(seen(), 'F', listed.map((id) => item(id)));
    const next = followListing(selection, change);
    expect(next).toEqual(after);
    if (JSON.stringify(after) === JSON.stringify(selection)) expect(next).toBe(selection);
  });

  it('remembers where each id was last listed, and forgets the ones gone', () => {
    const where = seen();
    listingChange(where, 'F', [item('a'), item('d')]);
    expect([...where].sort()).toEqual([
      ['a', 'F'],
      ['d', 'F'],
    ]);
  });
});
