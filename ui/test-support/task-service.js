// A small stand-in for the service's routes behind the pass-through commands (by default the task,
// feed and project ones): replies by "METHOD path" (the query stripped unless a route names it),
// records every request.
export function taskService(bridge, routes = {}, commands = ['tasks_request', 'tidelist_request', 'projects_request']) {
  const requests = [];
  const table = { ...routes };
  // As the bridge does, every answer is a fresh copy: the page never holds the test's own objects.
  const reply = (out) => {
    const copy = out === undefined ? out : JSON.parse(JSON.stringify(out));
    if (copy && typeof copy === 'object' && 'status' in copy && 'json' in copy) return copy;
    return { status: 200, json: copy };
  };
  const answer = (cmd) => (args) => {
    const { method, path, body } = args.args;
    requests.push({ cmd, method, path, body });
    const bare = path.split('?')[0];
    const route = table[`${method} ${path}`] ?? table[`${method} ${bare}`];
    if (route === undefined) return { status: 404, json: { error: `no route ${method} ${bare}` } };
    const out = typeof route === 'function' ? route({ method, path, body }) : route;
    return out && typeof out.then === 'function' ? out.then(reply) : reply(out);
  };
  for (const cmd of commands) bridge.on(cmd, answer(cmd));
  return {
    requests,
    route(key, reply) {
      table[key] = reply;
    },
    sent: (method, prefix) => requests.filter((r) => r.method === method && r.path.startsWith(prefix)),
    paths: () => requests.map((r) => `${r.method} ${r.path}`),
  };
}

export const task = (id, fields = {}) => ({
  id,
  title: `Task ${id}`,
  description: '',
  status: 'todo',
  priority: 'none',
  tags: [],
  pinned: false,
  updated_at: '2026-12-21T10:00:00Z',
  created_at: '2026-12-20T10:00:00Z',
  ...fields,
});
