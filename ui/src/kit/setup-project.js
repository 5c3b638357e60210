// The project a setup chat is started for (a project template's start, the Projects screen's start
// with AI): made first, and taken away again when its chat does not start, so a failed start leaves
// nothing behind and a retry makes no second project.
import { projectsRequest, percentEncode } from './requests.js';

// The project to go on with: the one a failed start could not take away (`kept`), else a new one.
export async function setupProject(app, kept, body, missingText) {
  if (kept) return kept;
  const reply = await projectsRequest(app, 'POST', '/app/projects', body);
  const id = reply?.project?.id;
  if (!id) throw new Error(missingText);
  return id;
}

// After a chat that did not start: removes the (still empty) project; answers its id when that
// failed too, for the next start to use.
export async function dropSetupProject(app, id) {
  try {
    await projectsRequest(app, 'DELETE', `/app/projects/${percentEncode(id)}`, { deleteItems: [] });
    return null;
  } catch {
    return id;
  }
}
