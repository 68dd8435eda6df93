// The page's script, for the index and the play page.
// The index: a still picture of each program, its short clip while it is on
// the screen (unless the user asks for reduced motion).
// The play page: loads one program (bin/NAME.js, built with emscripten),
// passes the page's DEMO_* settings to it as its environment, lays its canvas
// out in a 4:3 area with sharp pixels, and hands it the keyboard. On a touch
// screen (or on request) it adds on-screen keys; a tap on the picture is Space.
// Both register the service worker (sw.js) that keeps the page for offline use.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  // From a file the browser fetches nothing the page needs (the wasm above all).
  const served = location.protocol === 'http:' || location.protocol === 'https:';
  const notServed = 'this page was opened from a file, where the browser runs no program: serve its folder with ' +
    './demo web and open the address it prints (http://127.0.0.1:8080/)';
  if (served && 'serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});

  // The programs, from programs.list (programs.js, made by index.sh).
  const list = window.DEMO_PROGRAMS || [];

  if (document.body.classList.contains('index')) {
    index();
  } else {
    player();
  }

  // ---- The index.

  function index() {
    if (!served) {
      const line = document.createElement('p');
      line.className = 'error';
      line.setAttribute('role', 'alert');
      line.textContent = `The programs cannot run: ${notServed}.`;
      document.querySelector('h1').after(line);
    }
    // A picture gets its source only once it is on the screen: the still,
    // or the clip where motion is welcome; off the screen again, the still.
    const calm = matchMedia('(prefers-reduced-motion: reduce)');
    const pictures = [...document.querySelectorAll('img[data-still]')];
    const onScreen = new Set();
    const choose = (img) => {
      const want = onScreen.has(img) && !calm.matches ? img.dataset.clip : img.dataset.still;
      if (want && img.getAttribute('src') !== want) img.src = want;
    };
    if ('IntersectionObserver' in window) {
      const watch = new IntersectionObserver((entries) => {
        for (const e of entries) {
          if (e.isIntersecting) onScreen.add(e.target); else onScreen.delete(e.target);
          if (e.isIntersecting || e.target.getAttribute('src')) choose(e.target);
        }
      });
      for (const img of pictures) watch.observe(img);
    } else {
      for (const img of pictures) choose(img);
    }
    calm.addEventListener('change', () => {
      for (const img of pictures) if (img.getAttribute('src')) choose(img);
    });
  }

  // ---- The play page.

  function player() {
    const programs = list.map((p) => p.name);
    // The settings that make sense in a page; the program checks their values.
    // DEMO_RECORD names the GIF that is downloaded when the program ends.
    const settings = ['DEMO_KEYS', 'DEMO_CLOCK', 'DEMO_SPEED', 'DEMO_DISPLAY', 'DEMO_STATS', 'DEMO_RECORD'];
    const action = { none: 0, fullscreen: 1, screenshot: 2, recording: 3 };

    const area = $('area');
    const canvas = $('screen');
    // Desynchronized: the picture goes to the screen without a pass through
    // the page's compositing on the main thread, which halves the page's cost.
    // A picture held at a refresh (frame=N) is looked at, not played: it goes
    // through the compositor, so that a screenshot of the page is sure to
    // hold it (a desynchronized canvas may reach a screenshot late).
    const holding = new URLSearchParams(location.search).has('frame');
    const context = canvas.getContext('2d', { alpha: false, desynchronized: !holding });
    // The picture at its own size, when the screen shows it prescaled.
    const source = document.createElement('canvas');
    const sourceContext = source.getContext('2d', { alpha: false });
    const status = $('status');
    let program = null;        // the running module
    let running = false;
    let picture = null;        // the last picture: where it is in the program's memory, its size and active area
    let firstShape = '';       // the mode the program started in (the cube's prompt is text)
    const held = new Set();    // codes down now, released when the page loses focus
    const swallowed = new Set();  // the page's own keys: their releases stay here too
    const saved = { png: 0, gif: 0 };
    let placed = { key: '' };  // the picture's place for its size, until the page's layout changes

    // What a test (or a curious user) can read: window.demo.
    const state = {
      name: '', state: 'loading', exitCode: null, message: '', presented: 0, refresh: -1,
      firstShown: 0, lastShown: 0, recording: false, touchKeys: false,
    };
    window.demo = state;

    function setState(s, text) {
      state.state = s;
      document.body.dataset.state = s;
      if (text !== undefined) status.textContent = text;
      layout();  // the on-screen keys show only while the program runs
    }

    function fail(line) {
      state.message = line;
      setState('error', line);
      status.classList.add('error');
    }

    // The page's own parameters: p (the program) and frame (hold at a refresh).
    const params = new URLSearchParams(location.search);
    const name = params.get('p');
    if (!programs.includes(name)) {
      fail(`p: '${name === null ? '' : name}' is not a program; it accepts ${programs.join(', ')}`);
      return;
    }
    state.name = name;
    document.title = name;
    $('title').textContent = name;
    canvas.setAttribute('aria-label', `${name}: the emulated PC's screen`);
    if (!served) {
      fail(notServed);
      return;
    }
    const env = {};
    for (const [key, value] of params) {
      if (settings.includes(key)) {
        env[key] = value;
      } else if (key.startsWith('DEMO_')) {
        fail(`${key}: not used in the page; it takes ${settings.join(', ')}`);
        return;
      }
    }
    let holdAt = -1;
    if (params.has('frame')) {
      const f = params.get('frame');
      if (!/^[0-9]{1,12}$/.test(f)) {
        fail(`frame: '${f}' is not a refresh number; it accepts a whole number from 0`);
        return;
      }
      holdAt = Number(f);
    }

    // ---- Picture: the largest 4:3 area, counted in device pixels. An exact
    // multiple: the canvas at the picture's own size, repeated by the
    // browser. Otherwise sharp-bilinear, as the window draws it: the canvas
    // holds the picture repeated to the next whole multiple, and the browser
    // scales that down linearly to the area, so every pixel keeps one width.
    // A border, when the frame has one, lies around the area, in the margin.
    function place() {
      if (!program || !picture) return null;
      if (placed.key === `${picture.active.width}x${picture.active.height}`) return placed;
      const dpr = window.devicePixelRatio || 1;
      const box = area.getBoundingClientRect();
      const a = picture.active;
      const key = `${a.width}x${a.height}`;
      const at = program._web_place(a.width, a.height, Math.floor(box.width * dpr), Math.floor(box.height * dpr),
        dpr) >> 2;
      const p = program.HEAP32.subarray(at, at + 7);
      placed = { key, dpr, x: p[0], y: p[1], w: p[2], h: p[3], exact: p[4] === 1, kx: p[5], ky: p[6] };
      return placed;
    }

    // The border lies in a canvas of its own under the picture's, at the same
    // scale: the picture's canvas keeps the exact place and pixels it has
    // without a border, and the border shows in the margin around it (cut by
    // the page's edges where there is none).
    const under = document.createElement('canvas');
    under.id = 'border';
    under.hidden = true;
    area.insertBefore(under, canvas);
    const underContext = under.getContext('2d', { alpha: false });

    function paint() {
      const p = place();
      if (!p) return;
      const { width, height, active } = picture;
      // A view made afresh each time, since the program's memory may have grown.
      const image = new ImageData(new Uint8ClampedArray(program.HEAPU8.buffer, picture.offset, width * height * 4),
        width, height);
      const kx = p.exact ? 1 : p.kx;
      const ky = p.exact ? 1 : p.ky;
      const w = active.width, h = active.height;
      if (canvas.width !== w * kx || canvas.height !== h * ky) {
        canvas.width = w * kx;
        canvas.height = h * ky;
      }
      if (p.exact) {
        context.putImageData(image, -active.left, -active.top, active.left, active.top, w, h);
      } else {
        if (source.width !== w || source.height !== h) {
          source.width = w;
          source.height = h;
        }
        sourceContext.putImageData(image, -active.left, -active.top, active.left, active.top, w, h);
        context.imageSmoothingEnabled = false;
        context.drawImage(source, 0, 0, w * kx, h * ky);
      }
      // Device pixels per picture pixel, and where the bordered picture goes.
      const sx = p.w / w;
      const sy = p.h / h;
      const bordered = width !== w || height !== h;
      if (bordered && (picture.border || under.width !== width || under.height !== height)) {
        if (under.width !== width || under.height !== height) {
          under.width = width;
          under.height = height;
        }
        underContext.putImageData(image, 0, 0);
      }
      picture.border = false;
      const style = `${p.x}/${p.y}/${p.w}/${p.h}/${p.exact}/${kx},${ky}/${active.left},${active.top},${w},${h}/` +
        `${width}x${height}`;
      if (canvas.dataset.style !== style) {
        canvas.dataset.style = style;
        canvas.style.left = `${p.x / p.dpr}px`;
        canvas.style.top = `${p.y / p.dpr}px`;
        canvas.style.width = `${p.w / p.dpr}px`;
        canvas.style.height = `${p.h / p.dpr}px`;
        canvas.classList.toggle('sharp', !p.exact);
        canvas.dataset.exact = p.exact ? 'yes' : 'no';
        // For tests: canvas pixels per picture pixel, and the active area's place in the bordered picture.
        canvas.dataset.pixel = `${kx},${ky}`;
        canvas.dataset.active = `${active.left},${active.top},${w},${h}`;
        under.hidden = !bordered;
        under.style.left = `${(p.x - active.left * sx) / p.dpr}px`;
        under.style.top = `${(p.y - active.top * sy) / p.dpr}px`;
        under.style.width = `${(width * sx) / p.dpr}px`;
        under.style.height = `${(height * sy) / p.dpr}px`;
      }
    }

    function layout() {
      placed = { key: '' };
      paint();
    }
    window.addEventListener('resize', layout);
    document.addEventListener('fullscreenchange', layout);
    document.addEventListener('webkitfullscreenchange', layout);
    // A zoom or a move to a screen of another density changes the device pixel ratio.
    const watchDensity = () => {
      matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`).addEventListener('change', () => {
        layout();
        watchDensity();
      }, { once: true });
    };
    watchDensity();

    // With on-screen keys the whole page goes fullscreen, so they stay in
    // reach, and a phone is asked to turn to landscape where the browser lets it.
    function toggleFullscreen() {
      if (document.fullscreenElement || document.webkitFullscreenElement) {
        Promise.resolve((document.exitFullscreen || document.webkitExitFullscreen).call(document)).catch(() => {});
      } else {
        const target = state.touchKeys ? document.documentElement : area;
        const request = target.requestFullscreen || target.webkitRequestFullscreen;
        if (request) {
          Promise.resolve(request.call(target)).then(() => {
            if (state.touchKeys && screen.orientation && screen.orientation.lock) {
              screen.orientation.lock('landscape').catch(() => {});
            }
          }).catch(() => {});
        }
      }
      canvas.focus();
    }
    $('fullscreen').addEventListener('click', toggleFullscreen);
    // A browser without fullscreen for pages (a phone's may keep it for video) gets no button.
    $('fullscreen').hidden = !(document.fullscreenEnabled || document.webkitFullscreenEnabled);

    // A hidden page costs nothing: the program's display waits for this
    // promise, with no timer running, and its clock stops meanwhile.
    function whenVisible() {
      return new Promise((resolve) => {
        if (!document.hidden) {
          resolve();
          return;
        }
        const seen = () => {
          if (document.hidden) return;
          document.removeEventListener('visibilitychange', seen);
          resolve();
        };
        document.addEventListener('visibilitychange', seen);
      });
    }

    // What the program's display calls (platform/display/web/web_display.cpp).
    const page = {
      holdAt,
      show(rgba, width, height, refresh, hz, active, whole) {
        // The border only changes with a whole picture: only then is it drawn again.
        picture = { offset: rgba.byteOffset, width, height, active, border: whole || !picture || picture.border };
        const shape = `${active.width}x${active.height}`;
        if (!firstShape) {
          firstShape = shape;
        } else if (shape !== firstShape && firstShape !== 'gone') {
          // The mode it started in is gone: so is a prompt's "any key".
          firstShape = 'gone';
          promptGone();
        }
        paint();
        const now = performance.now();
        if (state.presented === 0) state.firstShown = now;
        state.lastShown = now;
        state.presented += 1;
        state.refresh = refresh;
        state.hz = hz;
      },
      held(refresh) {
        setState('held', `held at refresh ${refresh}`);
      },
      hidden: () => document.hidden,
      whenVisible,
      download(bytes, kind, fileName) {
        saved[kind] += 1;
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([bytes], { type: kind === 'png' ? 'image/png' : 'image/gif' }));
        link.download = fileName || `${name}-${String(saved[kind]).padStart(4, '0')}.${kind}`;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 10000);
      },
      recording(on) {
        state.recording = !!on;
        status.textContent = on ? 'recording (Shift+F12 stops)' : 'running';
      },
      stats(presented, hz, wallSeconds, emulatedSeconds) {
        state.stats = { presented, hz, wallSeconds, emulatedSeconds };
      },
    };

    // ---- Keys: by KeyboardEvent.code, through the program's own table.

    // A KeyboardEvent.code in the program's buffer, for the calls below.
    function code(c) {
      const at = program._web_code_buffer();
      const n = Math.min(c.length, 31);
      for (let i = 0; i < n; i += 1) program.HEAPU8[at + i] = c.charCodeAt(i) & 0x7f;
      program.HEAPU8[at + n] = 0;
      return at;
    }

    function hostAction(e) {
      return program._web_host_action(code(e.code), e.altKey ? 1 : 0, e.shiftKey ? 1 : 0);
    }

    function sendKey(c, down) {
      if (!running) return;
      if (down) held.add(c); else held.delete(c);
      program._web_key(code(c), down ? 1 : 0);
    }

    window.addEventListener('keydown', (e) => {
      if (!running || e.target instanceof HTMLInputElement) return;
      e.preventDefault();  // no scrolling on Space or arrows, no focus moves on Tab
      if (e.repeat) return;  // the emulated keyboard repeats on its own clock
      const a = hostAction(e);
      if (a !== action.none) {
        swallowed.add(e.code);
        if (a === action.fullscreen) toggleFullscreen();
        else if (a === action.screenshot) program._web_screenshot();
        else if (a === action.recording) program._web_toggle_recording();
        return;
      }
      sendKey(e.code, true);
    });
    window.addEventListener('keyup', (e) => {
      if (!running || e.target instanceof HTMLInputElement) return;
      e.preventDefault();
      if (swallowed.delete(e.code)) return;
      sendKey(e.code, false);
    });
    window.addEventListener('blur', () => {
      for (const c of [...held]) sendKey(c, false);
    });
    canvas.addEventListener('pointerdown', () => canvas.focus());

    // ---- Touch: on-screen keys, a tap on the picture is Space. A key goes
    // down on touch and up on release, through the same path as the keyboard
    // (the machine's minimum hold makes a quick tap seen, a held touch repeats).

    function holdKey(element, codeName, touchOnly) {
      const downs = new Set();
      element.addEventListener('pointerdown', (e) => {
        if (touchOnly && e.pointerType === 'mouse') return;
        e.preventDefault();
        if (element.setPointerCapture) element.setPointerCapture(e.pointerId);
        if (downs.size === 0) {
          element.classList.add('down');
          sendKey(codeName, true);
        }
        downs.add(e.pointerId);
      });
      const up = (e) => {
        if (!downs.delete(e.pointerId) || downs.size) return;
        element.classList.remove('down');
        sendKey(codeName, false);
      };
      element.addEventListener('pointerup', up);
      element.addEventListener('pointercancel', up);
      element.addEventListener('lostpointercapture', up);
      element.addEventListener('contextmenu', (e) => e.preventDefault());
    }
    for (const b of document.querySelectorAll('#keys button')) holdKey(b, b.dataset.code, false);
    holdKey(canvas, 'Space', true);

    // What the on-screen keys do: Escape ends every program (it reads Escape
    // at port 60h; linefan's last read finds the Escape that ended its loop
    // in the BIOS buffer); Space and Enter as the list says: "end" (credits
    // ends on any key), "any key" (the cube's prompt, which only its first
    // mode shows), or nothing.
    const other = list.find((p) => p.name === name).keys || '';
    const hints = { esc: 'end', space: other, enter: other };
    for (const [id, text] of Object.entries(hints)) $(`${id}-hint`).textContent = text;
    function promptGone() {
      if (other !== 'any key') return;
      $('space-hint').textContent = '';
      $('enter-hint').textContent = '';
    }

    function showTouchKeys(on) {
      state.touchKeys = on;
      document.body.classList.toggle('touch', on);
      $('keys').hidden = !on;
      $('touch').classList.toggle('on', on);
      layout();
    }
    const touchAsked = params.get('touch');
    if (touchAsked !== null && touchAsked !== '0' && touchAsked !== '1') {
      fail(`touch: '${touchAsked}' is not valid; it accepts 1 (on-screen keys) or 0 (none)`);
      return;
    }
    const touchScreen = navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches;
    showTouchKeys(touchAsked === '1' || (touchAsked === null && touchScreen));
    $('touch').addEventListener('click', () => showTouchKeys(!state.touchKeys));

    // ---- The program.

    function ended(exitCode) {
      running = false;
      state.exitCode = exitCode;
      if (env.DEMO_RECORD && exitCode === 0) {
        try {
          page.download(program.FS.readFile(env.DEMO_RECORD), 'gif', env.DEMO_RECORD.split('/').pop());
        } catch (e) {
          state.message = `DEMO_RECORD: ${env.DEMO_RECORD} was not written`;
        }
      }
      if (state.state === 'error') return;
      setState('ended', `${name} ended with exit code ${exitCode}`);
      if (exitCode !== 0 && state.message) status.textContent += `: ${state.message}`;
      // DEMO_STATS: the machine's line at exit, shown where a terminal would have it.
      else if (env.DEMO_STATS && state.message) status.textContent += ` (${state.message})`;
      $('again').hidden = false;
    }
    $('again').addEventListener('click', () => location.reload());

    // The program's code, fetched here so that a missing or unreachable file
    // says so in one line instead of the loader's abort.
    function instantiateWasm(imports, receive) {
      const url = `bin/${name}.wasm`;
      fetch(url).then(async (response) => {
        if (!response.ok) {
          throw new Error(`${url}: the server has no such file (HTTP ${response.status}); build the page again ` +
            'with ./demo web');
        }
        let made;
        try {
          made = await WebAssembly.instantiateStreaming(response.clone(), imports);
        } catch (e) {
          // A server that sends wasm under another type: the bytes still do.
          made = await WebAssembly.instantiate(await response.arrayBuffer(), imports);
        }
        receive(made.instance, made.module);
      }).catch((e) => {
        fail(e.message.startsWith(url) ? e.message : `${url}: could not be fetched (${e.message}); is ./demo web ` +
          'still serving the page?');
      });
      return {};
    }

    function start(files) {
      setState('loading', 'loading');
      const script = document.createElement('script');
      script.src = `bin/${name}.js`;
      script.onerror = () => fail(`bin/${name}.js: could not be loaded from the server; build the page again with ` +
        './demo web');
      script.onload = () => {
        const options = {
          page,
          instantiateWasm,
          print: (line) => console.log(line),
          printErr: (line) => {
            console.warn(line);
            if (state.state === 'error') return;  // the first line says it
            state.message = line;
            if (!running) fail(line);
          },
          onExit: ended,
          preRun: [(m) => {
            Object.assign(m.ENV, env);
            m.FS.mkdirTree('/dos');
            for (const [file, bytes] of Object.entries(files)) m.FS.writeFile(`/dos/${file}`, bytes);
            m.FS.chdir('/dos');
          }],
        };
        window.DemoProgram(options).then((m) => {
          program = m;
          running = true;
          setState('running', 'running');
          canvas.focus();
          // From now on every program plays without a network: the service
          // worker keeps them all (after the user's choice, not before it).
          if (navigator.serviceWorker && navigator.serviceWorker.controller) {
            navigator.serviceWorker.controller.postMessage('keep every program');
          } else if (navigator.serviceWorker) {
            navigator.serviceWorker.ready.then((r) => r.active && r.active.postMessage('keep every program'));
          }
          try {
            m.callMain([]);
          } catch (e) {
            if (!(e && e.name === 'ExitStatus')) fail(`${name}: ${e}`);
          }
        }, (e) => {
          if (state.state !== 'error') fail(`${name}: ${e}`);
        });
      };
      document.body.appendChild(script);
    }

    // The cube reads its title files from its directory: the shipped ones, or
    // the user's own, chosen before it starts.
    if (name === 'cube' && params.get('play') !== '1') {
      setState('choosing', 'choose files or play');
      $('files').hidden = false;
      $('start').addEventListener('click', async () => {
        const files = {};
        for (const [id, file] of [['rock', 'rock.fnt'], ['pallette', 'pallette.col']]) {
          const input = $(id);
          if (input.files.length) files[file] = new Uint8Array(await input.files[0].arrayBuffer());
        }
        $('files').hidden = true;
        start(files);
      });
    } else {
      start({});
    }
  }
})();
