// Groups that rest on a fingerprint of part of each file's content, as the back end names the part in
// the group record's partial_match field ("" or absent: the whole content, or the service's own hash).
// The only place that knows the kinds.
import type { DuplicateGroup } from './model';

const NOTES: Readonly<Record<string, string>> = {
  first_last_512k: 'partial match: first and last 512 KiB',
  first_1m: 'partial match: first 1 MiB',
};

/** Whether the group's files may differ outside the part compared: then none of them is pre-ticked. */
export const isPartialMatch = (group: DuplicateGroup) => typeof group.partial_match === 'string' && group.partial_match !== '';

/** The note shown after the group's size; empty for a full match. A kind not known here still says it is partial. */
export const partialMatchNote = (group: DuplicateGroup) =>
  isPartialMatch(group) ? (NOTES[group.partial_match!] ?? 'partial match') : '';
