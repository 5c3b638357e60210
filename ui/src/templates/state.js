// The project templates' state (app.state.templates): the catalogue once loaded, whether the service
// offers the set-up wizard, the shown screen of the browser with the choices made there, the
// composer's menu, and a project made for a start whose chat did not open.
export function createTemplatesState() {
  return {
    categories: null,
    wizardEnabled: false,
    screen: null,
    choices: {},
    menuOpen: false,
    bound: false,
    leftover: null,
  };
}
