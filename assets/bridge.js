// The page side of the interface: applies the DOM operations that the C++
// layer sends, delegates events back to it, runs scripts and answers
// element-rectangle queries. The C++ side is src/ui/hosts/bridge_host.h.
//
// The messages both ways are described in docs/wire-format.md; the codes
// and flags are named below as on the C++ side (src/ui/hosts/wire.h).
(() => {
  // The codes and flags of the wire form (docs/wire-format.md), named as on
  // the C++ side (src/ui/hosts/wire.h).
  const kOpCreate = 'c', kOpMove = 'm', kOpRemove = 'r', kOpSetAttr = 'a',
      kOpRemoveAttr = 'd', kOpSetText = 't', kOpSetProp = 'p', kOpListen = 'l',
      kOpScript = 's', kOpEval = 'e', kOpRectQuery = 'q', kOpScrollQuery = 'g',
      kOpFocus = 'f', kOpBlur = 'b', kOpScrollIntoView = 'v', kOpSetScrollTop = 'y';
  const kNodeText = 1, kNodeRaw = 2, kNodeId = 4, kNodeSvg = 8, kNodeExtras = 16;
  const kNodeFlagBits = 5;
  const kPropFalse = -1, kPropTrue = -2;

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

  // Every key press and button press that reached this page, for the window:
  // it holds what comes after one until the page has it
  // (src/shell/pointer_hold.h). The buttons are those the window counts;
  // pointerdown, since a press on a disabled control has no mousedown.
  let keysIn = 0;
  let pressesIn = 0;
  window.addEventListener('keydown', () => { keysIn++; }, true);
  window.addEventListener('pointerdown', (e) => { if (e.button <= 2) pressesIn++; }, true);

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

  // The subtrees of one kOpCreate, in order (docs/wire-format.md).
  function create(strings, code, decls) {
    let at = 0;
    let fresh = 0;
    let id = 0;
    function str(r) {
      return r === 0 ? strings[fresh++] : strings[r - 1];
    }
    function node() {
      const h = code[at++];
      const flags = h & ((1 << kNodeFlagBits) - 1);
      const s = str((h - flags) / (1 << kNodeFlagBits));
      id = flags & kNodeId ? code[at++] : id + 1;
      const own = id;
      if (flags & kNodeText) {
        const text = document.createTextNode(s);
        register(own, text);
        return text;
      }
      if (flags & kNodeRaw) return rawHtml(own, s);
      const svg = (flags & kNodeSvg) !== 0;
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
      if (flags & kNodeExtras) {
        // After the children: a select's value needs its options.
        for (let n = code[at++]; n > 0; n--) {
          const name = str(code[at++]);
          const v = code[at++];
          setProperty(el, name, v === kPropFalse ? false : v === kPropTrue ? true : str(v));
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

  // The page's own markup standing for the first creation (same form as
  // create): its nodes are taken over in document order instead of built.
  // Throws where the parsed page differs from the tree; listeners and
  // properties are applied only once every node matched.
  function adopt(strings, code, decls) {
    let at = 0;
    let fresh = 0;
    let id = 0;
    const later = [];
    function str(r) {
      return r === 0 ? strings[fresh++] : strings[r - 1];
    }
    function differs() {
      throw new Error('the page markup differs from the interface tree');
    }
    // Takes over `dom` (the node standing where this one belongs, null past
    // the end) and answers the node that stands where the next one belongs.
    function node(parent, dom) {
      const h = code[at++];
      const flags = h & ((1 << kNodeFlagBits) - 1);
      const s = str((h - flags) / (1 << kNodeFlagBits));
      id = flags & kNodeId ? code[at++] : id + 1;
      const own = id;
      if (flags & kNodeText) {
        if (s === '') {
          // The parser makes no empty text node.
          const text = document.createTextNode('');
          parent.insertBefore(text, dom);
          register(own, text);
          return dom;
        }
        if (!dom || dom.nodeType !== Node.TEXT_NODE || !dom.data.startsWith(s)) differs();
        // Adjacent texts arrive merged into one node.
        if (dom.data.length > s.length) dom.splitText(s.length);
        register(own, dom);
        return dom.nextSibling;
      }
      if (flags & kNodeRaw) differs();
      const svg = (flags & kNodeSvg) !== 0;
      if (!dom || dom.nodeType !== Node.ELEMENT_NODE || dom.localName !== s ||
          (dom.namespaceURI === SVG_NS) !== svg) {
        differs();
      }
      register(own, dom);
      for (let n = code[at++]; n > 0; n--) {
        str(code[at++]);
        str(code[at++]);
      }
      let next = dom.firstChild;
      for (let n = code[at++]; n > 0; n--) next = node(dom, next);
      if (next) differs();
      if (flags & kNodeExtras) {
        const props = [];
        for (let n = code[at++]; n > 0; n--) {
          const name = str(code[at++]);
          const v = code[at++];
          props.push([name, v === kPropFalse ? false : v === kPropTrue ? true : str(v)]);
        }
        const k = code[at++];
        later.push(() => {
          for (const [name, value] of props) setProperty(dom, name, value);
          if (k) declare(own, decls[k - 1]);
        });
      }
      return dom.nextSibling;
    }
    const main = nodes.get(0);
    let next = main.firstChild;
    while (at < code.length) next = node(main, next);
    if (next) differs();
    for (const step of later) step();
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
    [kOpCreate](parent, before, strings, code, decls) {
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
    [kOpMove](parent, before, id) {
      touchOptions(nodes.get(parent));
      insert(parent, before, domNodes(id));
    },
    [kOpRemove](id) {
      const first = firstNode(id);
      touchOptions(first.parentNode);
      for (const n of domNodes(id)) {
        forget(n);
        n.remove();
      }
      nodes.delete(id);
      undeclare(id);
    },
    [kOpSetAttr](id, name, value) {
      const el = nodes.get(id);
      el.setAttribute(name, value);
      touchOptions(el);
    },
    [kOpRemoveAttr](id, name) {
      const el = nodes.get(id);
      el.removeAttribute(name);
      touchOptions(el);
    },
    [kOpSetText](id, text) {
      const n = nodes.get(id);
      if (n.data !== text) {
        n.data = text;
        touchOptions(n.parentNode);
      }
    },
    [kOpSetProp](id, name, value, seen) {
      const el = nodes.get(id);
      if (seen !== undefined && (el[REPORTED] || 0) > seen) return;
      setProperty(el, name, value);
    },
    [kOpListen](id, decls) { declare(id, decls); },
    [kOpScript](js) { runScript(js, 0); },
    [kOpEval](evalId, js) { runScript(js, evalId); },
    [kOpRectQuery](queryId, id) { queries.push(() => answerRect(queryId, id)); },
    [kOpScrollQuery](queryId, id) { queries.push(() => answerScroll(queryId, id)); },
    [kOpFocus](id) {
      const el = element(id);
      if (el && el.focus) el.focus();
    },
    [kOpBlur](id) {
      const el = element(id);
      if (el && el.blur) el.blur();
    },
    [kOpScrollIntoView](id) {
      const el = element(id);
      if (el && el.scrollIntoView) el.scrollIntoView({block: 'nearest', inline: 'nearest'});
    },
    [kOpSetScrollTop](id, top) {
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

  // Whether the first tree was the page's own markup, taken over.
  let firstAdopted = false;

  function start() {
    const main = mountPoint();
    register(0, main);
    register(1, document.head);
    // What the interface drew before this page was served comes with it, so
    // the first frame shows it; what came later follows "ready".
    const initial = document.getElementById('tessarin-initial');
    const message = initial ? JSON.parse(initial.textContent) : null;
    if (initial) initial.remove();
    if (message && message.adopt) {
      // The page's markup is the tree of the message's first creation.
      const [, , , strings, code, decls] = message.ops[0];
      try {
        adopt(strings, code, decls);
        message.ops = message.ops.slice(1);
        firstAdopted = true;
      } catch (e) {
        console.error('tessarin:', e);
        nodes.clear();
        register(0, main);
        register(1, document.head);
      }
    }
    // Otherwise the tree arrives whole; anything already there would be doubled.
    if (!firstAdopted) main.replaceChildren();
    if (message) apply(message);
    post({t: 'ready', path: location.pathname});
  }

  // What the maps hold against what is in the document, for the window
  // tests: an entry whose node left the page is memory kept for nothing.
  function census() {
    let stale = 0;
    for (const entry of nodes.values()) {
      if (!(entry.raw ? entry.start : entry).isConnected) stale++;
    }
    let orphans = 0;
    for (const id of listeners.keys()) if (!nodes.has(id)) orphans++;
    for (const id of windowKeys) if (!nodes.has(id)) orphans++;
    return {nodes: nodes.size, stale, listeners: listeners.size, windowKeys: windowKeys.size,
            orphans, coalesced: coalesced.size, adopted: firstAdopted};
  }

  window.__tessarin = {apply, census, inputs: () => [keysIn, pressesIn]};
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start, {once: true});
  } else {
    start();
  }
})();
