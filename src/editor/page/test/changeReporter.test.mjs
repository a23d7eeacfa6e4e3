import { test } from "node:test";
import assert from "node:assert/strict";
import { EditorState, ChangeSet } from "@codemirror/state";
import { ChangeReporter, MAX_POSTS_IN_FLIGHT, encodeChangeSet } from "../src/changeReporter.js";
import { detectLineSeparator } from "../src/lineBreaks.js";

function stateOf(text) {
  return EditorState.create({ doc: text, extensions: EditorState.lineSeparator.of(detectLineSeparator(text)) });
}

// Applies a payload the way the program does: from last to first, without adjusting offsets.
function applyPayload(text, payload) {
  let out = text;
  for (const c of [...payload.changes].reverse()) out = out.slice(0, c.from) + c.insert + out.slice(c.to);
  assert.equal(out.length, payload.newLength);
  return out;
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A post channel whose promises the test settles by hand. */
function manualChannel() {
  const posts = [];
  return {
    posts,
    send(payload) {
      let resolve, reject;
      const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
      posts.push({ payload, resolve, reject });
      return promise;
    },
  };
}

test("encodes offsets in UTF-16 units, ascending, against the text before the set", () => {
  const text = "a😀b\nline two 👩‍👩‍👧\nend";
  const state = stateOf(text);
  const tr = state.update({ changes: [{ from: 3, to: 4, insert: "B" }, { from: 0, to: 1, insert: "🎉" }, { from: state.doc.length, insert: "!" }] });
  const payload = encodeChangeSet(tr.changes, state.doc, tr.newDoc, "\n");
  assert.deepEqual(payload.changes.map((c) => [c.from, c.to, c.insert]), [[0, 1, "🎉"], [3, 4, "B"], [text.length, text.length, "!"]]);
  assert.equal(applyPayload(text, payload), tr.newDoc.toString());
});

test("a change inside a surrogate pair is widened to whole characters, never sending a lone half", () => {
  const lone = (s) => /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(s);
  const cases = [
    // an emoji typed before another sharing its first half, as the editor's DOM reading reports it
    { text: "😃", changes: { from: 1, insert: "\ude00\ud83d" } },
    // one emoji replaced by another: only the second half differs
    { text: "a😀b", changes: { from: 2, to: 3, insert: "\ude03" } },
    // CRLF text, a change ending inside a pair and one starting inside another
    { text: "x\r\n😀😀\r\n😀", changes: [{ from: 2, to: 3, insert: "\ud83c" }, { from: 8, to: 9, insert: "\ude03" }] },
    // two changes meeting inside one pair
    { text: "😀", changes: [{ from: 0, to: 1, insert: "\ud83c" }, { from: 1, to: 2, insert: "\udf89" }] },
  ];
  for (const { text, changes } of cases) {
    const state = stateOf(text);
    const tr = state.update({ changes });
    const expected = tr.state.sliceDoc();
    assert.ok(!lone(expected), "fixture ends well-formed");
    const payload = encodeChangeSet(tr.changes, state.doc, tr.newDoc, state.lineBreak);
    for (const c of payload.changes) assert.ok(!lone(c.insert), `lone surrogate in ${JSON.stringify(c)}`);
    assert.ok(payload.changes.every((c, i, all) => i === 0 || all[i - 1].to <= c.from));
    assert.equal(applyPayload(text, payload), expected);
  }
});

test("keeps CRLF and lone CR line breaks: offsets and inserts match the real text", () => {
  for (const sep of ["\r\n", "\r"]) {
    const text = ["first", "sécond 😀", "", "fourth"].join(sep);
    const state = stateOf(text);
    const line3 = state.doc.line(3).from;
    const tr = state.update({ changes: [{ from: 2, to: 3, insert: `X${sep}Y` }, { from: line3, insert: "new" }, { from: state.doc.line(4).to, insert: sep + "tail" }] });
    const payload = encodeChangeSet(tr.changes, state.doc, tr.newDoc, sep);
    const expected = tr.state.sliceDoc();
    assert.equal(applyPayload(text, payload), expected);
    assert.ok(expected.includes(`X${sep}Y`));
    assert.ok(payload.changes.every((c, i, all) => i === 0 || all[i - 1].to <= c.from));
  }
});

test("a mixed-break text keeps its other breaks as characters, so nothing is normalised", () => {
  const text = "one\r\ntwo\nstill two\r\nthree";
  const state = stateOf(text);
  assert.equal(state.sliceDoc(), text);
  const tr = state.update({ changes: { from: state.doc.line(3).from, insert: ">" } });
  const payload = encodeChangeSet(tr.changes, state.doc, tr.newDoc, "\r\n");
  assert.equal(applyPayload(text, payload), "one\r\ntwo\nstill two\r\n>three");
});

test("sends nothing before the first commit, then numbers sets from 0 with the commit's epoch", async () => {
  const sent = [];
  const reporter = new ChangeReporter((p) => { sent.push(p); return Promise.resolve(); });
  let state = stateOf("abc");
  const tr0 = state.update({ changes: { from: 0, insert: "x" } });
  reporter.record(tr0.changes, state.doc, tr0.newDoc);
  await tick();
  assert.equal(sent.length, 0);

  reporter.commit(7, "\n");
  state = stateOf("abc");
  for (let i = 0; i < 3; i++) {
    const tr = state.update({ changes: { from: state.doc.length, insert: String(i) } });
    reporter.record(tr.changes, state.doc, tr.newDoc);
    state = tr.state;
    await tick();
  }
  assert.deepEqual(sent.map((p) => [p.epoch, p.seq]), [[7, 0], [7, 1], [7, 2]]);
  assert.equal(sent[2].newLength, 6);
});

test("sends each set at once without waiting for the answer to the one before", async () => {
  const channel = manualChannel();
  const reporter = new ChangeReporter((p) => channel.send(p));
  reporter.commit(1, "\n");
  const original = "hello world";
  let state = stateOf(original);
  const edit = (spec) => {
    const tr = state.update(spec);
    reporter.record(tr.changes, state.doc, tr.newDoc);
    state = tr.state;
  };
  edit({ changes: { from: 5, insert: "," } });
  await tick();
  edit({ changes: { from: 0, to: 1, insert: "H" } });
  await tick();
  edit({ changes: { from: state.doc.length, insert: "!" } });
  await tick();
  assert.equal(channel.posts.length, 3, "no post waits for the program's answer");
  assert.deepEqual(channel.posts.map((p) => p.payload.seq), [0, 1, 2]);
  let programCopy = original;
  for (const post of channel.posts) programCopy = applyPayload(programCopy, post.payload);
  assert.equal(programCopy, "Hello, world!");
});

test("while many posts are unanswered, edits are composed into one set", async () => {
  const channel = manualChannel();
  const reporter = new ChangeReporter((p) => channel.send(p));
  reporter.commit(1, "\n");
  const original = "x";
  let state = stateOf(original);
  const edit = (spec) => {
    const tr = state.update(spec);
    reporter.record(tr.changes, state.doc, tr.newDoc);
    state = tr.state;
  };
  for (let i = 0; i < MAX_POSTS_IN_FLIGHT; i++) {
    edit({ changes: { from: state.doc.length, insert: "a" } });
    await tick();
  }
  assert.equal(channel.posts.length, MAX_POSTS_IN_FLIGHT);
  edit({ changes: { from: 0, insert: "B" } });
  edit({ changes: { from: state.doc.length, insert: "!" } });
  await tick();
  assert.equal(channel.posts.length, MAX_POSTS_IN_FLIGHT, "nothing more until one is answered");
  channel.posts[0].resolve();
  await tick();
  await tick();
  assert.equal(channel.posts.length, MAX_POSTS_IN_FLIGHT + 1, "the waiting edits go as one set");
  let programCopy = original;
  for (const post of channel.posts) programCopy = applyPayload(programCopy, post.payload);
  assert.equal(programCopy, state.sliceDoc());
  channel.posts.forEach((p) => p.resolve());
  await reporter.idle();
});

test("a rejected post does not stop later ones (the program repairs the gap)", async () => {
  const channel = manualChannel();
  const reporter = new ChangeReporter((p) => channel.send(p));
  reporter.commit(2, "\n");
  let state = stateOf("ab");
  let tr = state.update({ changes: { from: 0, insert: "1" } });
  reporter.record(tr.changes, state.doc, tr.newDoc);
  state = tr.state;
  await tick();
  tr = state.update({ changes: { from: 0, insert: "2" } });
  reporter.record(tr.changes, state.doc, tr.newDoc);
  channel.posts[0].reject(new Error("Bridge parameter data is not valid JSON"));
  await tick();
  assert.equal(channel.posts.length, 2);
  assert.equal(channel.posts[1].payload.seq, 1);
});

test("a content load flushes pending edits in the old epoch, stays silent, and the commit restarts numbering", async () => {
  const channel = manualChannel();
  const reporter = new ChangeReporter((p) => channel.send(p));
  reporter.commit(3, "\n");
  let state = stateOf("text");
  const edit = (spec) => {
    const tr = state.update(spec);
    reporter.record(tr.changes, state.doc, tr.newDoc);
    state = tr.state;
  };
  edit({ changes: { from: 0, insert: "a" } });
  await tick();
  edit({ changes: { from: 0, insert: "b" } }); // pending behind the unsettled first post
  reporter.beginLoad(4);
  assert.equal(channel.posts.length, 2, "pending set flushed at once when the load begins");
  assert.deepEqual(channel.posts.map((p) => [p.payload.epoch, p.payload.seq]), [[3, 0], [3, 1]]);
  edit({ changes: { from: 0, insert: "c" } }); // between begin and commit: never reported
  channel.posts.forEach((p) => p.resolve());
  await tick();
  assert.equal(channel.posts.length, 2);

  reporter.commit(4, "\n");
  state = stateOf("fresh");
  edit({ changes: { from: 5, insert: "!" } });
  await tick();
  assert.equal(channel.posts.length, 3);
  assert.deepEqual([channel.posts[2].payload.epoch, channel.posts[2].payload.seq], [4, 0]);
  assert.deepEqual(channel.posts[2].payload.changes, [{ from: 5, to: 5, insert: "!" }]);
});

test("a begin of a version not newer than the last commit still sends what is pending", async () => {
  const channel = manualChannel();
  const reporter = new ChangeReporter((p) => channel.send(p));
  reporter.commit(5, "\n");
  let state = stateOf("text");
  const edit = (spec) => {
    const tr = state.update(spec);
    reporter.record(tr.changes, state.doc, tr.newDoc);
    state = tr.state;
  };
  edit({ changes: { from: 0, insert: "a" } });
  await tick();
  edit({ changes: { from: 0, insert: "b" } }); // pending behind the unsettled first post
  reporter.beginLoad(2);
  reporter.commit(2, "\n");
  assert.deepEqual(channel.posts.map((p) => [p.payload.epoch, p.payload.seq, p.payload.changes[0].insert]), [[5, 0, "a"], [5, 1, "b"]]);
});

test("a commit drops a set still pending from the text it replaces", async () => {
  const channel = manualChannel();
  const reporter = new ChangeReporter((p) => channel.send(p));
  reporter.commit(1, "\n");
  let state = stateOf("x");
  let tr = state.update({ changes: { from: 0, insert: "a" } });
  reporter.record(tr.changes, state.doc, tr.newDoc);
  state = tr.state;
  await tick();
  tr = state.update({ changes: { from: 0, insert: "b" } });
  reporter.record(tr.changes, state.doc, tr.newDoc);
  reporter.commit(2, "\n");
  channel.posts[0].resolve();
  await tick();
  assert.equal(channel.posts.length, 1);
});

test("a begin that arrives after the commit of its version does not silence the page", async () => {
  const sent = [];
  const reporter = new ChangeReporter((p) => { sent.push(p); return Promise.resolve(); });
  reporter.commit(5, "\n");
  reporter.beginLoad(5);
  reporter.beginLoad(4);
  const state = stateOf("abc");
  const tr = state.update({ changes: { from: 0, insert: "x" } });
  reporter.record(tr.changes, state.doc, tr.newDoc);
  await tick();
  assert.deepEqual(sent.map((p) => [p.epoch, p.seq]), [[5, 0]]);
});

test("a document arriving in parts: lengths count what is still to come, edits made meanwhile reach the program's text", async () => {
  const whole = "first part\nsecond part\nthird part\n";
  const cut1 = whole.indexOf("second");
  const cut2 = whole.indexOf("third");
  const channel = manualChannel();
  const reporter = new ChangeReporter((p) => channel.send(p));
  let program = whole; // the program has the whole text from the start
  let state = stateOf(whole.slice(0, cut1));
  reporter.commit(1, "\n", whole.length - cut1);

  // An edit while the rest is on its way: sent at once, its length the whole text's.
  let tr = state.update({ changes: { from: 0, insert: "A" } });
  reporter.record(tr.changes, state.doc, tr.newDoc);
  state = tr.state;
  await tick();
  assert.equal(channel.posts.length, 1);
  program = applyPayload(program, channel.posts[0].payload);

  // Edits while that post is in flight stay pending across the next part (one typed at the
  // end of the page's text, just before the part).
  tr = state.update({ changes: [{ from: 1, insert: "B" }, { from: state.doc.length, insert: "C" }] });
  reporter.record(tr.changes, state.doc, tr.newDoc);
  state = tr.state;
  tr = state.update({ changes: { from: state.doc.length, insert: whole.slice(cut1, cut2) } });
  reporter.appended(state.doc, tr.newDoc, whole.length - cut2);
  state = tr.state;
  channel.posts[0].resolve();
  await tick();
  await tick();
  assert.equal(channel.posts.length, 2);
  program = applyPayload(program, channel.posts[1].payload);

  tr = state.update({ changes: { from: state.doc.length, insert: whole.slice(cut2) } });
  reporter.appended(state.doc, tr.newDoc, 0);
  state = tr.state;
  tr = state.update({ changes: { from: state.doc.length, insert: "D" } });
  reporter.record(tr.changes, state.doc, tr.newDoc);
  state = tr.state;
  channel.posts[1].resolve();
  await tick();
  await tick();
  assert.equal(channel.posts.length, 3);
  program = applyPayload(program, channel.posts[2].payload);
  assert.equal(program, state.sliceDoc());
  assert.equal(program, "ABfirst part\nCsecond part\nthird part\nD");
});
