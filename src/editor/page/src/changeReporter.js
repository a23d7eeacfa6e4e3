// Reports the user's edits to the program as numbered change sets.
//
// Each set goes out as soon as the task that made it ends (the edits of one task are one
// set): a key never waits for the program's answer to the key before it, which on a busy
// machine is a round trip between two processes. Only when many posts are unanswered are the
// edits made meanwhile composed into one set. Offsets are UTF-16 units of the real text
// before the set (see lineBreaks.js), ascending and disjoint, which is what the program
// applies from last to first; the posts reach it in the order they were sent.
import { ChangeSet } from "@codemirror/state";
import { toTextOffset, textLength } from "./lineBreaks.js";

const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;

/** Whether the unit just before CodeMirror position `pos` of `doc` is a high surrogate. */
function highBefore(doc, pos) {
  return pos > 0 && isHigh(doc.sliceString(pos - 1, pos).charCodeAt(0));
}

/** Whether the unit at CodeMirror position `pos` of `doc` is a low surrogate. */
function lowAt(doc, pos) {
  return pos < doc.length && isLow(doc.sliceString(pos, pos + 1).charCodeAt(0));
}

/**
 * The payload of one "notifyContentChanged" post for `changes` (from `baseDoc` to `newDoc`).
 *
 * The editor's reading of typed text can produce a change that starts or ends between the
 * two halves of a surrogate pair (an emoji typed next to one sharing its first half). Such
 * a change carries a lone surrogate, which the program cannot keep as text (it holds U+FFFD
 * instead). Each change therefore takes a surrogate half bordering it into its insert: a pair
 * it splits reaches the program whole, and two lone halves it joins (the program's U+FFFD
 * each) are replaced by the character they now form.
 */
export function encodeChangeSet(changes, baseDoc, newDoc, separator) {
  const out = [];
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    let insert = inserted.sliceString(0, inserted.length, separator);
    let from = fromA;
    let to = toA;
    if (highBefore(baseDoc, from)) {
      from--;
      insert = baseDoc.sliceString(from, fromA) + insert;
    }
    if (lowAt(baseDoc, to)) {
      to++;
      insert += baseDoc.sliceString(toA, to);
    }
    const change = { from: toTextOffset(baseDoc, from, separator), to: toTextOffset(baseDoc, to, separator), insert };
    const last = out[out.length - 1];
    // Widening can make two changes meet inside one pair: they become one.
    if (last && last.to >= change.from) {
      last.to = change.to;
      last.insert += insert;
    } else {
      out.push(change);
    }
  });
  return { changes: out, newLength: textLength(newDoc, separator) };
}

// Posts sent and not yet answered, beyond which edits wait and are composed.
export const MAX_POSTS_IN_FLIGHT = 16;

export class ChangeReporter {
  /** `send(payload)` posts one set and returns the post's promise. */
  constructor(send) {
    this.send = send;
    this.epoch = null; // null until the first commit: nothing is reported before it
    this.seq = 0;
    this.separator = "\n";
    this.pending = null; // { changes, baseDoc, newDoc }
    this.inFlight = new Set(); // settled promises of the posts not yet answered
    this.loading = false;
    this.scheduled = false;
    // The length (in the program's units) of the text still on its way after the page's
    // (a large document arrives in parts): part of every reported length.
    this.tail = 0;
  }

  /** A commit installed new text under `epoch`: numbering restarts, nothing older is sent. */
  commit(epoch, separator, tail = 0) {
    this.epoch = epoch;
    this.seq = 0;
    this.separator = separator;
    this.pending = null;
    this.loading = false;
    this.tail = tail;
  }

  /**
   * A part of the text arrived at the end of the page's text (from `startDoc` to `newDoc`),
   * with `tail` still to come. The program has it already: it is not reported, and edits not
   * yet sent are carried over to the longer text.
   */
  appended(startDoc, newDoc, tail) {
    this.tail = tail;
    if (!this.pending) return;
    const { changes, baseDoc } = this.pending;
    const part = newDoc.slice(startDoc.length);
    const specs = [];
    changes.iterChanges((from, to, _fromB, _toB, insert) => specs.push({ from, to, insert }));
    this.pending = { changes: ChangeSet.of(specs, baseDoc.length + part.length), baseDoc: baseDoc.append(part), newDoc };
  }

  /**
   * A content load of `version` begins: send what is pending now (old epoch), then stay
   * silent until the commit. The program's begin call can arrive after the commit of the
   * same version (both are queued separately); such a late begin does not silence the
   * page. What is pending goes out in any case: it is valid against the text it was made
   * in, and the commit that follows would drop it unreported.
   */
  beginLoad(version) {
    this.flush(true);
    if (this.epoch !== null && version <= this.epoch) return;
    this.loading = true;
  }

  /** Records one transaction's changes (`startDoc` before, `newDoc` after). */
  record(changes, startDoc, newDoc) {
    if (this.epoch === null || this.loading || changes.empty) return;
    if (this.pending) {
      this.pending.changes = this.pending.changes.compose(changes);
      this.pending.newDoc = newDoc;
    } else {
      this.pending = { changes, baseDoc: startDoc, newDoc };
    }
    this.schedule();
  }

  hasPending() {
    return this.pending !== null;
  }

  /** Settles when nothing is in flight or pending (for tests and export). */
  async idle() {
    while (this.inFlight.size > 0 || this.pending) {
      if (this.inFlight.size > 0) await Promise.all([...this.inFlight]);
      else this.flush();
    }
  }

  schedule() {
    if (this.scheduled) return;
    this.scheduled = true;
    // Edits of one task (e.g. a multi-cursor command) go out as one set.
    queueMicrotask(() => {
      this.scheduled = false;
      this.flush();
    });
  }

  /** Sends the pending set unless too many posts are unanswered (or `force`, when a load begins). */
  flush(force = false) {
    if (!this.pending || this.epoch === null || this.loading) return;
    if (this.inFlight.size >= MAX_POSTS_IN_FLIGHT && !force) return;
    const { changes, baseDoc, newDoc } = this.pending;
    this.pending = null;
    const payload = { epoch: this.epoch, seq: this.seq++, ...encodeChangeSet(changes, baseDoc, newDoc, this.separator) };
    payload.newLength += this.tail;
    let post;
    try {
      post = Promise.resolve(this.send(payload));
    } catch (error) {
      post = Promise.reject(error);
    }
    // A rejected post leaves a gap in the numbering; the program answers a gap by
    // committing its text again, which brings both sides back together.
    const settled = post.then(() => {}, () => {}).then(() => {
      this.inFlight.delete(settled);
      this.flush();
    });
    this.inFlight.add(settled);
  }
}
