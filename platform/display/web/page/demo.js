// The play page: loads one program (bin/NAME.js, built with emscripten),
// passes the page's DEMO_* settings to it as its environment, lays its canvas
// out in a 4:3 area with square sharp pixels, and hands it the keyboard. On a
// touch screen (or on request) it adds on-screen keys; a tap on the picture
// is Space.
'use strict';

(() => {
  // The programs, from programs.list (programs.js, made by site.sh).
  const list = window.DEMO_PROGRAMS || [];
  const programs = list.map((p) => p.name);
  const settings = ['DEMO_KEYS', 'DEMO_CLOCK', 'DEMO_SPEED', 'DEMO_DISPLAY', 'DEMO_STATS', 'DEMO_RECORD'];
  const action = { none: 0, fullscreen: 1, screenshot: 2, recording: 3 };
  // What the on-screen keys do in each program: Escape ends it (it reads
  // Escape at port 60h; linefan's last read finds the Escape that ended its
  // loop in the BIOS buffer); Space and Enter as programs.list says (the
  // cube's prompt takes any key, credits ends on one).
  const hintsOf = (p) => {
    const other = list.find((q) => q.name === p).keys;
    return { esc: 'end', space: other, enter: other };
  };

  const $ = (id) => document.getElementById(id);
  const area = $('area');
  const canvas = $('screen');
  // Desynchronized: the picture goes to the screen without a pass through
  // the page's compositing on the main thread, which halves the page's cost.
  const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const status = $('status');
  let shape = '';
  let program = null;        // the running module
  let running = false;
  const held = new Set();    // codes down now, released when the page loses focus
  const swallowed = new Set();  // the page's own keys: their releases stay here too
  const saved = { png: 0, gif: 0 };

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
    layout();  // the on-screen keys go when the program ends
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

  // ---- Picture: the canvas at the mode's own size, in the largest 4:3 area.

  function layout() {
    if (!program) return;
    const dpr = window.devicePixelRatio || 1;
    const box = area.getBoundingClientRect();
    const at = program._web_place(canvas.width, canvas.height, Math.floor(box.width * dpr),
      Math.floor(box.height * dpr)) >> 2;
    const p = program.HEAP32.subarray(at, at + 5);
    canvas.style.left = `${p[0] / dpr}px`;
    canvas.style.top = `${p[1] / dpr}px`;
    canvas.style.width = `${p[2] / dpr}px`;
    canvas.style.height = `${p[3] / dpr}px`;
    canvas.dataset.exact = p[4] ? 'yes' : 'no';
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);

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
  document.addEventListener('webkitfullscreenchange', layout);
  $('fullscreen').addEventListener('click', toggleFullscreen);
  // A browser without fullscreen for pages (a phone's may keep it for video) gets no button.
  $('fullscreen').hidden = !(document.fullscreenEnabled || document.webkitFullscreenEnabled);

  // What the program's display calls (platform/display/web/web_display.cpp).
  const page = {
    holdAt,
    show(rgba, width, height, refresh, hz) {
      if (canvas.width !== width || canvas.height !== height || !shape) {
        canvas.width = width;
        canvas.height = height;
        shape = `${width}x${height}`;
        layout();
      }
      // The program's memory itself, no copy: a view made afresh each time,
      // since the memory may have grown.
      context.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width,
        height), 0, 0);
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
    for (const code of [...held]) sendKey(code, false);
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
  for (const [id, text] of Object.entries(hintsOf(name))) $(`${id}-hint`).textContent = text;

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

  function ended(code) {
    running = false;
    state.exitCode = code;
    if (env.DEMO_RECORD && code === 0) {
      try {
        page.download(program.FS.readFile(env.DEMO_RECORD), 'gif', env.DEMO_RECORD.split('/').pop());
      } catch (e) {
        state.message = `DEMO_RECORD: ${env.DEMO_RECORD} was not written`;
      }
    }
    if (state.state === 'error') return;
    setState('ended', `${name} ended with exit code ${code}`);
    if (code !== 0 && state.message) status.textContent += `: ${state.message}`;
    // DEMO_STATS: the machine's line at exit, shown where a terminal would have it.
    else if (env.DEMO_STATS && state.message) status.textContent += ` (${state.message})`;
    $('again').hidden = false;
  }
  $('again').addEventListener('click', () => location.reload());

  function start(files) {
    setState('loading', 'loading');
    const script = document.createElement('script');
    script.src = `bin/${name}.js`;
    script.onerror = () => fail(`bin/${name}.js: could not be loaded`);
    script.onload = () => {
      const options = {
        page,
        print: (line) => console.log(line),
        printErr: (line) => {
          console.warn(line);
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
        layout();
        canvas.focus();
        try {
          m.callMain([]);
        } catch (e) {
          if (!(e && e.name === 'ExitStatus')) fail(`${name}: ${e}`);
        }
      }, (e) => fail(`${name}: ${e}`));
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
})();
