// The page side of the interface: applies the DOM operations that the C++
// layer sends, delegates events back to it, runs scripts and answers
// element-rectangle queries. The C++ side is src/ui/bridge_host.h.
//
// C++ -> page: window.__tessarin.apply(message), message being the JSON text
// (or the parsed object) {"ops":[op, ...]}; the ops run in order:
//   ["c", parent, before, node]  create the subtree `node`, insert it into
//                                `parent` before node `before` (0: at the end)
//   ["m", parent, before, id]    move node `id`
//   ["r", id]                    remove node `id` with its subtree
//   ["a", id, name, value]       set an attribute
//   ["d", id, name]              remove an attribute
//   ["t", id, text]              set the text of a text node
//   ["p", id, name, value]       set a property (value, checked) when the live one differs
//   ["l", id, listeners]         replace the element's listener declarations
//   ["s", js]                    run a script, nothing is answered
//   ["e", evalId, js]            run a script, answer its result
//   ["q", queryId, id]           answer the element's bounding rectangle
// node:      {"i":id,"t":tag,"n":1 (SVG namespace),"a":[[name,value],...],
//             "p":[[name,value],...],"l":listeners,"c":[node,...]}
//            | {"i":id,"x":text} | {"i":id,"h":html (raw, already cleaned)}
// listeners: {"<event type>":{"pd":bool,"sp":bool,
//             "k":[{"key":k,"ctrl":b,"shift":b,"alt":b,"meta":b}]}}
//            pd: prevent the default action; sp: stop at this element;
//            k (keydown): prevent the default for these keys only; a
//            modifier that is absent matches either state.
// Ids: 0 is the mount point (the element with id "main"), 1 document.head.
//
// page -> C++: window.webkit.messageHandlers.tessarin.postMessage(<JSON text>)
//   {"t":"ready"}
//   {"t":"ev","type":type,"target":id,"path":[id,...],"x":n,"y":n,"button":n,
//    "key":s,"ctrl":b,"shift":b,"alt":b,"meta":b,"value":s,"checked":b}
//       path: the elements with a listener of this type, from the target up,
//       ending at one that stops propagation
//   {"t":"eval","id":n,"ok":true,"value":json} | {"t":"eval","id":n,"ok":false,"error":s}
//   {"t":"rect","id":n,"ok":true,"x":n,"y":n,"w":n,"h":n} | {"t":"rect","id":n,"ok":false,"error":s}
//
// Scripts are the body of an async function, so they may use await at the
// top level and hand back a result with `return`. They start in the order
// of the ops; an awaited one answers when it settles, without holding up
// the ops after it.
(() => {
  'use strict';

  const SVG_NS = 'http://www.w3.org/2000/svg';
  const EVENT_TYPES = ['click', 'contextmenu', 'mousedown', 'mousemove', 'mouseup', 'keydown',
                       'input', 'change'];
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

  const nodes = new Map();       // id -> DOM node; raw HTML: {start, end} comment markers
  const ids = new WeakMap();     // DOM node -> id, for the nodes that the ops created
  const listeners = new Map();   // id -> listener declarations
  // Elements created with the attribute data-tessarin-shadow hold their
  // children in an open shadow root: styles inside (a message's own) stay
  // there, and the interface's styles stay out.
  const shadows = new WeakMap(); // element -> its shadow root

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

  function setProperty(el, name, value) {
    // Writing an unchanged value would move the caret of a focused field.
    if (el[name] !== value) el[name] = value;
  }

  function create(t) {
    if ('x' in t) {
      const text = document.createTextNode(t.x);
      register(t.i, text);
      return text;
    }
    if ('h' in t) {
      const start = document.createComment('raw');
      const end = document.createComment('/raw');
      const template = document.createElement('template');
      template.innerHTML = t.h;
      const fragment = document.createDocumentFragment();
      fragment.append(start, template.content, end);
      nodes.set(t.i, {raw: true, start, end});
      ids.set(start, t.i);
      return fragment;
    }
    const el = t.n ? document.createElementNS(SVG_NS, t.t) : document.createElement(t.t);
    register(t.i, el);
    for (const [name, value] of t.a || []) el.setAttribute(name, value);
    let holder = el;
    if (!t.n && el.hasAttribute('data-tessarin-shadow')) {
      holder = el.attachShadow({mode: 'open'});
      shadows.set(el, holder);
    }
    for (const child of t.c || []) holder.appendChild(create(child));
    // After the children: a select's value needs its options.
    for (const [name, value] of t.p || []) setProperty(el, name, value);
    if (t.l) listeners.set(t.i, t.l);
    return el;
  }

  function forget(node) {
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_ALL);
    for (let n = walker.currentNode; n; n = walker.nextNode()) {
      const id = ids.get(n);
      if (id !== undefined) {
        nodes.delete(id);
        listeners.delete(id);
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

  const handlers = {
    c(parent, before, tree) { insert(parent, before, [create(tree)]); },
    m(parent, before, id) { insert(parent, before, domNodes(id)); },
    r(id) {
      for (const n of domNodes(id)) {
        forget(n);
        n.remove();
      }
      nodes.delete(id);
      listeners.delete(id);
    },
    a(id, name, value) { nodes.get(id).setAttribute(name, value); },
    d(id, name) { nodes.get(id).removeAttribute(name); },
    t(id, text) {
      const n = nodes.get(id);
      if (n.data !== text) n.data = text;
    },
    p(id, name, value) { setProperty(nodes.get(id), name, value); },
    l(id, decls) {
      if (decls && Object.keys(decls).length) {
        listeners.set(id, decls);
      } else {
        listeners.delete(id);
      }
    },
    s(js) { runScript(js, 0); },
    e(evalId, js) { runScript(js, evalId); },
    q(queryId, id) { answerRect(queryId, id); },
  };

  function apply(message) {
    const m = typeof message === 'string' ? JSON.parse(message) : message;
    for (const op of m.ops || []) {
      try {
        handlers[op[0]](...op.slice(1));
      } catch (e) {
        console.error('tessarin: could not apply', op, e);
      }
    }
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

  function delegate(ev) {
    let own = ev.target;
    while (own && !ids.has(own)) own = own.parentNode;
    if (!own) return;
    const path = [];
    let prevent = false;
    for (let el = own; el && el !== document; el = el.parentNode) {
      const id = ids.get(el);
      if (id === undefined) continue;
      const decls = listeners.get(id);
      const d = decls && decls[ev.type];
      if (!d) continue;
      path.push(id);
      if (d.pd) prevent = true;
      if (d.k && ev.type === 'keydown' && d.k.some((k) => keyMatches(k, ev))) prevent = true;
      if (d.sp) break;
    }
    if (path.length === 0) return;
    // The real target, also inside a shadow root (ev.target stops at its host).
    const real = ev.composedPath ? ev.composedPath()[0] : ev.target;
    if (prevent && ev.type === 'click' && insideForeignAnchor(real)) prevent = false;
    if (prevent) ev.preventDefault();
    const t = ev.target;
    const message = {
      t: 'ev',
      type: ev.type,
      target: ids.get(own),
      path,
      ctrl: ev.ctrlKey === true,
      shift: ev.shiftKey === true,
      alt: ev.altKey === true,
      meta: ev.metaKey === true,
    };
    if (typeof ev.clientX === 'number') {
      message.x = ev.clientX;
      message.y = ev.clientY;
      message.button = ev.button;
    }
    if (typeof ev.key === 'string') message.key = ev.key;
    if (t && typeof t.value === 'string') message.value = t.value;
    if (t && typeof t.checked === 'boolean') message.checked = t.checked;
    post(message);
  }

  function start() {
    const main = mountPoint();
    // The tree arrives whole after "ready"; anything already there would be doubled.
    main.replaceChildren();
    register(0, main);
    register(1, document.head);
    for (const type of EVENT_TYPES) document.addEventListener(type, delegate);
    post({t: 'ready'});
  }

  window.__tessarin = {apply};
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start, {once: true});
  } else {
    start();
  }
})();
