// The page side of the interface: applies the DOM operations that the C++
// layer sends, delegates events back to it, runs scripts and answers
// element-rectangle queries. The C++ side is src/ui/bridge_host.h.
//
// C++ -> page: window.__tessarin.apply(message), message being the JSON text
// (handed over as a string argument, not as script source) or the parsed
// object {"ops":[op, ...]}. The first message may also stand in the page, in
// <script type="application/json" id="tessarin-initial">, applied as the
// bridge starts, before it says "ready". The ops run in order, in one pass:
//   ["c", parent, before, strings, code(, listeners)]
//                                create sibling subtrees (flat, below) and
//                                insert them together, in order, into `parent`
//                                before node `before` (0: at the end)
//   ["m", parent, before, id]    move node `id`
//   ["r", id]                    remove node `id` with its subtree
//   ["a", id, name, value]       set an attribute
//   ["d", id, name]              remove an attribute
//   ["t", id, text]              set the text of a text node
//   ["p", id, name, value, seen] set a property (value, checked) when the live one
//                                differs, unless the field reported a change
//                                after report `seen` (the "sq" of events):
//                                then it holds newer text than this value
//                                and its report is on the way
//   ["l", id, listeners]         replace the element's listener declarations
//   ["s", js]                    run a script, nothing is answered
//   ["e", evalId, js]            run a script, answer its result
//   ["q", queryId, id]           answer the element's bounding rectangle
//   ["g", queryId, id]           answer the element's scroll position and heights
//                                (both answered after the message's other ops)
//   ["f", id] / ["b", id]        focus / blur the element
//   ["v", id]                    scroll the element into view (block "nearest")
//   ["y", id, top]               set the element's scrollTop
// The created subtrees, flat: `code` is numbers, read in order, the
// subtrees one after another, each node followed by its children:
//   element:  h [id] attr_count (name value)... child_count child...
//             [prop_count (name prop_value)... listeners]
//   text, raw HTML (raw, already cleaned): h [id]
//   h = string << 5 | flags: the string is the tag, the text or the HTML;
//       flags: 1 text, 2 raw HTML (neither: an element), 4 the id follows
//       (else it is one more than the previous node's, 0 before the first),
//       8 SVG namespace, 16 props and listeners follow
//   a string (name, value, string): 0 the next one of `strings` not read
//       yet (each distinct string is listed once, in order of first use),
//       k > 0 the kth one of `strings`
//   prop_value: a string, or -1 false, -2 true
//   listeners: 0 none, k > 0 the kth declarations of `listeners` (the list
//       is there when one is used)
// listeners: {"<event type>":{"pd":bool,"sp":bool,"co":true,
//             "k":[{"key":k,"ctrl":b,"shift":b,"alt":b,"meta":b}]}}
//            pd: prevent the default action; sp: stop at this element;
//            co: send at most one event of this kind per animation frame
//            (the last one); k (keydown): prevent the default for these keys
//            only; a modifier that is absent matches either state.
//            The types are the C++ side's (src/ui/event.h): the page listens
//            for a type once an element declares it. "windowkeydown" is a
//            keydown anywhere in the window, with the focus on the body too.
// Ids: 0 is the mount point (the element with id "main"), 1 document.head.
//
// page -> C++: window.webkit.messageHandlers.tessarin.postMessage(<JSON text>)
//   {"t":"ready","path":s}  path: the page's location.pathname
//   {"t":"ev","type":type,"target":id,"path":[id,...],"x":n,"y":n,"button":n,
//    "key":s,"ctrl":b,"shift":b,"alt":b,"meta":b,"value":s,"checked":b,"tag":s,
//    "st":n,"sl":n,"sh":n,"ch":n (scroll),"dx":n,"dy":n (wheel),"text":s (paste, drop),
//    "sq":n,"rg":[id,...]}
//       sq: present when the target is one of our fields (input, textarea,
//       select): the event reports its live value and checked, numbered in
//       the order sent; rg: the radios of its group that it unchecked
//       path: the elements with a listener of this type, from the target up,
//       ending at one that stops propagation (scroll: the target only, as
//       scroll events do not bubble); for "windowkeydown" every element
//       that declares it, target 0 when the key came from none of ours
//   {"t":"eval","id":n,"ok":true,"value":json} | {"t":"eval","id":n,"ok":false,"error":s}
//   {"t":"rect","id":n,"ok":true,"x":n,"y":n,"w":n,"h":n} | {"t":"rect","id":n,"ok":false,"error":s}
//   {"t":"scroll","id":n,"ok":true,"st":n,"sh":n,"ch":n} | {"t":"scroll","id":n,"ok":false,"error":s}
//
// Scripts are the body of an async function, so they may use await at the
// top level and hand back a result with `return`. They start in the order
// of the ops; an awaited one answers when it settles, without holding up
// the ops after it.
(() => {
  'use strict';

  const SVG_NS = 'http://www.w3.org/2000/svg';
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

  const nodes = new Map();       // id -> DOM node; raw HTML: {start, end} comment markers
  // DOM node -> id, for the nodes that the ops created: kept on the node
  // itself, which is cheaper than a WeakMap for tens of thousands of rows.
  const ID = Symbol('tessarin id');
  const ids = {
    get: (n) => n[ID],
    has: (n) => n[ID] !== undefined,
    set: (n, id) => { n[ID] = id; },
  };
  const listeners = new Map();   // id -> listener declarations
  // Elements created with the attribute data-tessarin-shadow hold their
  // children in an open shadow root: styles inside (a message's own) stay
  // there, and the interface's styles stay out.
  const shadows = new WeakMap(); // element -> its shadow root
  const windowKeys = new Set();  // ids of the elements with a "windowkeydown" listener
  const listening = new Set();   // DOM event types the document listens for

  function post(message) {
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.tessarin) handlers.tessarin.postMessage(JSON.stringify(message));
  }

  function mountPoint() {
    let main = document.getElementById('main');
    if (!main) {
      main = document.createElement('div');
      main.id = 'main';
      document.body.appendChild(main);
    }
    return main;
  }

  function register(id, node) {
    nodes.set(id, node);
    ids.set(node, id);
  }

  // The DOM nodes that stand for an id, in document order.
  function domNodes(id) {
    const entry = nodes.get(id);
    if (entry === undefined) throw new Error('unknown node ' + id);
    if (!entry.raw) return [entry];
    const out = [];
    for (let n = entry.start; n; n = n.nextSibling) {
      out.push(n);
      if (n === entry.end) break;
    }
    return out;
  }

  function firstNode(id) {
    const entry = nodes.get(id);
    if (entry === undefined) throw new Error('unknown node ' + id);
    return entry.raw ? entry.start : entry;
  }

  // The number of the last report of a field's state (see "sq" above).
  const REPORTED = Symbol('tessarin report');
  let reports = 0;
  // A select's value as last set or chosen: it holds once its options exist,
  // whenever they arrive (created later, moved, replaced).
  const WANTED = Symbol('tessarin wanted value');
  let optionsChanged = new Set();  // selects whose options changed in this message

  function setProperty(el, name, value) {
    if (name === 'value' && el.tagName === 'SELECT') {
      el[WANTED] = value;
      optionsChanged.add(el);
    }
    // Writing an unchanged value would move the caret of a focused field.
    if (el[name] !== value) el[name] = value;
  }

  // Notes a change below `node` (a select, optgroup or option, or anything
  // else) that can change which option a select shows.
  function touchOptions(node) {
    if (!node || !node.tagName) return;
    const tag = node.tagName;
    if (tag !== 'SELECT' && tag !== 'OPTION' && tag !== 'OPTGROUP') return;
    const select = tag === 'SELECT' ? node : node.closest('select');
    if (select && select[WANTED] !== undefined) optionsChanged.add(select);
  }

  function holdSelects() {
    if (!optionsChanged.size) return;
    const changed = optionsChanged;
    optionsChanged = new Set();
    // A value that no option carries shows no choice, not the first option
    // that the browser picks when options come.
    for (const select of changed) {
      if (select.isConnected && select.value !== select[WANTED]) select.value = select[WANTED];
    }
  }

  function rawHtml(id, html) {
    const start = document.createComment('raw');
    const end = document.createComment('/raw');
    const template = document.createElement('template');
    template.innerHTML = html;
    const fragment = document.createDocumentFragment();
    fragment.append(start, template.content, end);
    nodes.set(id, {raw: true, start, end});
    ids.set(start, id);
    return fragment;
  }

  const SHADOW_HOST = 'data-tessarin-shadow';

  // The subtrees of one "c", in order (the wire form is above).
  function create(strings, code, decls) {
    let at = 0;
    let fresh = 0;
    let id = 0;
    function str(r) {
      return r === 0 ? strings[fresh++] : strings[r - 1];
    }
    function node() {
      const h = code[at++];
      const flags = h & 31;
      const s = str((h - flags) / 32);
      id = flags & 4 ? code[at++] : id + 1;
      const own = id;
      if (flags & 1) {
        const text = document.createTextNode(s);
        register(own, text);
        return text;
      }
      if (flags & 2) return rawHtml(own, s);
      const svg = (flags & 8) !== 0;
      const el = svg ? document.createElementNS(SVG_NS, s) : document.createElement(s);
      register(own, el);
      let host = false;
      for (let n = code[at++]; n > 0; n--) {
        const name = str(code[at++]);
        el.setAttribute(name, str(code[at++]));
        if (name === SHADOW_HOST) host = !svg;
      }
      let holder = el;
      if (host) {
        holder = el.attachShadow({mode: 'open'});
        shadows.set(el, holder);
      }
      for (let n = code[at++]; n > 0; n--) holder.appendChild(node());
      if (flags & 16) {
        // After the children: a select's value needs its options.
        for (let n = code[at++]; n > 0; n--) {
          const name = str(code[at++]);
          const v = code[at++];
          setProperty(el, name, v === -1 ? false : v === -2 ? true : str(v));
        }
        const k = code[at++];
        if (k) declare(own, decls[k - 1]);
      }
      return el;
    }
    const made = [];
    while (at < code.length) made.push(node());
    return made;
  }

  // Capturing at the document sees every event, also those that do not
  // bubble (scroll), before anything else could stop it.
  function listen(type) {
    const dom = type === 'windowkeydown' ? 'keydown' : type;
    if (listening.has(dom)) return;
    listening.add(dom);
    document.addEventListener(dom, delegate, {capture: true, passive: false});
  }

  function declare(id, decls) {
    if (decls && Object.keys(decls).length) {
      listeners.set(id, decls);
      for (const type of Object.keys(decls)) listen(type);
      if (decls.windowkeydown) {
        windowKeys.add(id);
      } else {
        windowKeys.delete(id);
      }
    } else {
      undeclare(id);
    }
  }

  function undeclare(id) {
    listeners.delete(id);
    windowKeys.delete(id);
  }

  function forget(node) {
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_ALL);
    for (let n = walker.currentNode; n; n = walker.nextNode()) {
      const id = ids.get(n);
      if (id !== undefined) {
        nodes.delete(id);
        undeclare(id);
      }
      const shadow = shadows.get(n);
      if (shadow) forget(shadow);
    }
  }

  function insert(parentId, before, list) {
    const parent = nodes.get(parentId);
    if (parent === undefined) throw new Error('unknown parent ' + parentId);
    const ref = before ? firstNode(before) : null;
    const holder = shadows.get(parent) || parent;
    for (const n of list) holder.insertBefore(n, ref);
  }

  function runScript(js, evalId) {
    let promise;
    try {
      promise = new AsyncFunction(js)();
    } catch (e) {
      promise = Promise.reject(e);
    }
    promise.then(
      (value) => {
        if (!evalId) return;
        let json;
        try {
          json = value === undefined ? null : JSON.parse(JSON.stringify(value));
        } catch (e) {
          post({t: 'eval', id: evalId, ok: false, error: 'result is not JSON: ' + String(e)});
          return;
        }
        post({t: 'eval', id: evalId, ok: true, value: json === undefined ? null : json});
      },
      (error) => {
        if (evalId) {
          post({t: 'eval', id: evalId, ok: false, error: String(error)});
        } else {
          console.error('tessarin script failed:', error);
        }
      });
  }

  function answerRect(queryId, id) {
    const el = nodes.get(id);
    if (!el || el.raw || !el.isConnected || !el.getBoundingClientRect) {
      post({t: 'rect', id: queryId, ok: false, error: 'element is not in the document'});
      return;
    }
    const r = el.getBoundingClientRect();
    post({t: 'rect', id: queryId, ok: true, x: r.x, y: r.y, w: r.width, h: r.height});
  }

  function answerScroll(queryId, id) {
    const el = nodes.get(id);
    if (!el || el.raw || !el.isConnected || el.scrollTop === undefined) {
      post({t: 'scroll', id: queryId, ok: false, error: 'element is not in the document'});
      return;
    }
    post({t: 'scroll', id: queryId, ok: true, st: el.scrollTop, sh: el.scrollHeight,
          ch: el.clientHeight});
  }

  // Element actions find nothing to do for an element that is gone.
  function element(id) {
    const el = nodes.get(id);
    return el && !el.raw && el.isConnected ? el : null;
  }

  const handlers = {
    c(parent, before, strings, code, decls) {
      touchOptions(nodes.get(parent));
      const made = create(strings, code, decls);
      if (made.length === 1) {
        insert(parent, before, made);
        return;
      }
      // Built aside and inserted at once: one change of the document for
      // the whole run.
      const fragment = document.createDocumentFragment();
      for (let k = 0; k < made.length; k++) fragment.appendChild(made[k]);
      insert(parent, before, [fragment]);
    },
    m(parent, before, id) {
      touchOptions(nodes.get(parent));
      insert(parent, before, domNodes(id));
    },
    r(id) {
      const first = firstNode(id);
      touchOptions(first.parentNode);
      for (const n of domNodes(id)) {
        forget(n);
        n.remove();
      }
      nodes.delete(id);
      undeclare(id);
    },
    a(id, name, value) {
      const el = nodes.get(id);
      el.setAttribute(name, value);
      touchOptions(el);
    },
    d(id, name) {
      const el = nodes.get(id);
      el.removeAttribute(name);
      touchOptions(el);
    },
    t(id, text) {
      const n = nodes.get(id);
      if (n.data !== text) {
        n.data = text;
        touchOptions(n.parentNode);
      }
    },
    p(id, name, value, seen) {
      const el = nodes.get(id);
      if (seen !== undefined && (el[REPORTED] || 0) > seen) return;
      setProperty(el, name, value);
    },
    l(id, decls) { declare(id, decls); },
    s(js) { runScript(js, 0); },
    e(evalId, js) { runScript(js, evalId); },
    q(queryId, id) { queries.push(() => answerRect(queryId, id)); },
    g(queryId, id) { queries.push(() => answerScroll(queryId, id)); },
    f(id) {
      const el = element(id);
      if (el && el.focus) el.focus();
    },
    b(id) {
      const el = element(id);
      if (el && el.blur) el.blur();
    },
    v(id) {
      const el = element(id);
      if (el && el.scrollIntoView) el.scrollIntoView({block: 'nearest', inline: 'nearest'});
    },
    y(id, top) {
      const el = element(id);
      if (el) el.scrollTop = top;
    },
  };

  // Geometry questions of one message, answered once its changes are all in:
  // the first answer lays the page out, and the others then read that
  // layout, instead of each laying out again after the changes between them.
  let queries = [];

  function apply(message) {
    const m = typeof message === 'string' ? JSON.parse(message) : message;
    for (const op of m.ops || []) {
      try {
        handlers[op[0]](...op.slice(1));
      } catch (e) {
        console.error('tessarin: could not apply', op, e);
      }
    }
    holdSelects();
    const asked = queries;
    queries = [];
    for (const answer of asked) answer();
  }

  function keyMatches(k, ev) {
    return ev.key === k.key &&
        (k.ctrl === undefined || k.ctrl === ev.ctrlKey) &&
        (k.shift === undefined || k.shift === ev.shiftKey) &&
        (k.alt === undefined || k.alt === ev.altKey) &&
        (k.meta === undefined || k.meta === ev.metaKey);
  }

  // Anchors of raw message HTML are not ours: their clicks keep their
  // default (the shell sends the address to the browser).
  function insideForeignAnchor(target) {
    const anchor = target && target.closest ? target.closest('a') : null;
    return anchor !== null && !ids.has(anchor);
  }

  // Coalesced messages wait for the next animation frame, one per kind;
  // any other message sends them first, so the order of kinds holds (the
  // last move of a drag arrives before its mouseup).
  const coalesced = new Map();
  let frameRequested = false;

  function flushCoalesced() {
    frameRequested = false;
    const waiting = [...coalesced.values()];
    coalesced.clear();
    for (const m of waiting) post(m);
  }

  function send(message, coalesce) {
    if (coalesce) {
      coalesced.delete(message.type);
      coalesced.set(message.type, message);
      if (!frameRequested) {
        frameRequested = true;
        requestAnimationFrame(flushCoalesced);
      }
      return;
    }
    if (coalesced.size) flushCoalesced();
    post(message);
  }

  // A field of ours reports its state with each of its events.
  function isField(el) {
    const tag = el && el.tagName;
    return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
  }

  // Numbers the report of `field`'s state that goes with this event; a
  // checked radio reports its group's other radios as unchecked.
  function report(field) {
    const r = {sq: ++reports};
    field[REPORTED] = r.sq;
    if (field.tagName === 'SELECT') field[WANTED] = field.value;
    if (field.type === 'radio' && field.name && field.checked) {
      r.rg = [];
      const scope = field.form || field.getRootNode();
      for (const other of scope.querySelectorAll('input[type="radio"]')) {
        if (other === field || other.name !== field.name || !ids.has(other)) continue;
        other[REPORTED] = r.sq;
        r.rg.push(ids.get(other));
      }
    }
    return r;
  }

  function describe(ev, type, target, path, fieldReport) {
    const t = ev.target;
    const message = {
      t: 'ev',
      type,
      target,
      path,
      ctrl: ev.ctrlKey === true,
      shift: ev.shiftKey === true,
      alt: ev.altKey === true,
      meta: ev.metaKey === true,
    };
    if (t && t.tagName) message.tag = t.tagName.toLowerCase();
    if (typeof ev.clientX === 'number') {
      message.x = ev.clientX;
      message.y = ev.clientY;
      message.button = ev.button;
    }
    if (typeof ev.key === 'string') message.key = ev.key;
    if (t && typeof t.value === 'string') message.value = t.value;
    if (t && typeof t.checked === 'boolean') message.checked = t.checked;
    if (ev.type === 'scroll') {
      const s = t === document ? document.scrollingElement : t;
      if (s) {
        message.st = s.scrollTop;
        message.sl = s.scrollLeft;
        message.sh = s.scrollHeight;
        message.ch = s.clientHeight;
      }
    }
    if (ev.type === 'wheel') {
      message.dx = ev.deltaX;
      message.dy = ev.deltaY;
    }
    if (fieldReport) {
      message.sq = fieldReport.sq;
      if (fieldReport.rg) message.rg = fieldReport.rg;
    }
    const data = ev.clipboardData || ev.dataTransfer;
    if ((ev.type === 'paste' || ev.type === 'drop') && data) {
      message.text = data.getData('text/plain');
    }
    return message;
  }

  function prevents(d, ev) {
    if (d.pd) return true;
    return !!(d.k && (ev.type === 'keydown') && d.k.some((k) => keyMatches(k, ev)));
  }

  function delegate(ev) {
    let own = ev.target;
    while (own && !ids.has(own)) own = own.parentNode;
    const path = [];
    let prevent = false;
    let coalesce = false;
    let stopped = false;
    for (let el = own; el && el !== document; el = el.parentNode) {
      const id = ids.get(el);
      if (id === undefined) continue;
      const decls = listeners.get(id);
      const d = decls && decls[ev.type];
      if (d) {
        path.push(id);
        if (prevents(d, ev)) prevent = true;
        if (d.co) coalesce = true;
        if (d.sp) {
          stopped = true;
          break;
        }
      }
      if (ev.type === 'scroll') break;  // scroll does not bubble
    }
    if (ev.type === 'scroll' && own !== ev.target) path.length = 0;
    // The real target, also inside a shadow root (ev.target stops at its host).
    const real = ev.composedPath ? ev.composedPath()[0] : ev.target;
    if (prevent && ev.type === 'click' && insideForeignAnchor(real)) prevent = false;
    const windowPath = [];
    let windowCoalesce = false;
    if (ev.type === 'keydown' && !stopped) {
      for (const id of windowKeys) {
        const el = nodes.get(id);
        const d = listeners.get(id).windowkeydown;
        if (!el || !el.isConnected || !d) continue;
        windowPath.push(id);
        if (prevents(d, ev)) prevent = true;
        if (d.co) windowCoalesce = true;
      }
    }
    if (prevent) ev.preventDefault();
    const target = own ? ids.get(own) : 0;
    const fieldReport = (path.length || windowPath.length) && own === ev.target && isField(own)
        ? report(own) : null;
    if (path.length) send(describe(ev, ev.type, target, path, fieldReport), coalesce);
    if (windowPath.length) {
      send(describe(ev, 'windowkeydown', target, windowPath, fieldReport), windowCoalesce);
    }
  }

  function start() {
    const main = mountPoint();
    // The tree arrives whole after "ready"; anything already there would be doubled.
    main.replaceChildren();
    register(0, main);
    register(1, document.head);
    // What the interface drew before this page was served comes with it, so
    // the first frame shows it; what came later follows "ready".
    const initial = document.getElementById('tessarin-initial');
    if (initial) {
      const message = initial.textContent;
      initial.remove();
      apply(message);
    }
    post({t: 'ready', path: location.pathname});
  }

  window.__tessarin = {apply};
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start, {once: true});
  } else {
    start();
  }
})();
