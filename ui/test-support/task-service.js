// A small stand-in for the service's task and feed routes behind the pass-through commands: replies
// by "METHOD path" (the query stripped unless a route names it), records every request.
export function taskService(bridge, routes = {}) {
  const requests = [];
  const table = { ...routes };
  const answer = (cmd) => (args) => {
    const { method, path, body } = args.args;
    requests.push({ cmd, method, path, body });
    const bare = path.split('?')[0];
    const route = table[`${method} ${path}`] ?? table[`${method} ${bare}`];
    if (route === undefined) return { status: 404, json: { error: `no route ${method} ${bare}` } };
    const out = typeof route === 'function' ? route({ method, path, body }) : route;
    if (out && typeof out === 'object' && 'status' in out && 'json' in out) return out;
    return { status: 200, json: out };
  };
  bridge.on('tasks_request', answer('tasks_request'));
  bridge.on('tidelist_request', answer('tidelist_request'));
  bridge.on('projects_request', answer('projects_request'));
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
  id, title: `Task ${id}`, description: '', status: 'todo', priority: 'none', tags: [], pinned: false,
  updated_at: '2026-12-21T10:00:00Z', created_at: '2026-12-20T10:00:00Z', ...fields,
});
