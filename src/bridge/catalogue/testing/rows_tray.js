// plugin:tray|… — granted, but there is no tray component.
(function () {
  var names = ['get_by_id', 'new', 'remove_by_id', 'set_icon', 'set_icon_as_template',
               'set_icon_with_as_template', 'set_menu', 'set_show_menu_on_left_click',
               'set_temp_dir_path', 'set_title', 'set_tooltip', 'set_visible'];
  window.catalogueRows = (window.catalogueRows || []).concat(names.map(function (name) {
    return { cmd: 'plugin:tray|' + name, args: { id: 'tray' }, error: 'plugin tray not found' };
  }));
})();
