// scripts/register-links as the desktop reads it: GLib (what GNOME and the browsers use) opens the
// app's links with the registered program, whatever its path holds, and --remove undoes it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from './lib/app.mjs';

const script = fileURLToPath(new URL('../../scripts/register-links', import.meta.url));

describe("registering the build for the app's links", () => {
  let dir;
  let env;
  const run = (program, ...args) => execFileSync(program, args, { env, encoding: 'utf8' });
  const handler = (scheme) => run('xdg-mime', 'query', 'default', `x-scheme-handler/${scheme}`).trim();

  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'nv-links-'));
    env = {
      ...process.env,
      XDG_DATA_HOME: join(dir, 'data'),
      XDG_CONFIG_HOME: join(dir, 'config'),
      XDG_CURRENT_DESKTOP: '',
    };
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  // A program that writes down the arguments it was started with.
  function program(folder) {
    mkdirSync(folder, { recursive: true });
    const file = join(folder, 'norvane-desktop');
    writeFileSync(file, `#!/bin/sh\nprintf '%s\\n' "$@" > "$NV_ARGS_FILE"\n`);
    chmodSync(file, 0o755);
    return file;
  }

  const cases = [
    ['a plain path', 'build/src'],
    ['spaces, quotes and a dollar sign', 'my "build" $HOME/src'],
  ];
  for (const [name, folder] of cases) {
    test(`the link reaches the program whole: ${name}`, async () => {
      const args = join(dir, 'args');
      rmSync(args, { force: true });
      run(script, program(join(dir, folder)));
      const entry = join(dir, 'data/applications/norvane-desktop-build.desktop');
      run('desktop-file-validate', entry);
      assert.equal(handler('norvane'), 'norvane-desktop-build.desktop');
      assert.equal(handler('quellmarch'), 'norvane-desktop-build.desktop');
      const link = 'norvane://auth/callback?code=c&state=s';
      execFileSync('gio', ['open', link], { env: { ...env, NV_ARGS_FILE: args } });
      assert.equal(
        await waitFor(() => existsSync(args) && readFileSync(args, 'utf8'), { what: 'the program to start' }),
        `${link}\n`,
      );
    });
  }

  test('--remove takes the entry and the defaults away', () => {
    run(script, program(join(dir, 'build/src')));
    run(script, '--remove');
    assert.equal(existsSync(join(dir, 'data/applications/norvane-desktop-build.desktop')), false);
    assert.equal(handler('norvane'), '');
    assert.doesNotMatch(readFileSync(join(dir, 'config/mimeapps.list'), 'utf8'), /norvane-desktop-build/);
  });

  test('without a built program it says so and registers nothing', () => {
    assert.throws(
      () => execFileSync(script, [join(dir, 'missing/norvane-desktop')], { env, stdio: 'pipe' }),
      (err) => /no program at .*missing\/norvane-desktop/.test(String(err.stderr)),
    );
  });
});
