// The page's elements that more than one module uses.

export const $ = (id) => document.getElementById(id);
export const canvas = $('view');
export const stage = $('stage');
