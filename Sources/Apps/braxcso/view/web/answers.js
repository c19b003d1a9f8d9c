// The page's requests, made and read beside the page, so that reading a large answer never holds
// up drawing or the mouse. Each message asks for one request ({ id, url, init }: fetch's own
// arguments) and is answered with { id, status, statusText, ok, reply }, the answer's JSON ({}
// when it is not JSON), or { id, failure } when no answer came. The contours' paths, and the
// points a path edit puts in, come as Float64Arrays whose buffers are handed over, not copied.
function takePaths(state, buffers) {
  if (!state || !Array.isArray(state.contours)) return;
  for (const c of state.contours) {
    if (Array.isArray(c.path)) {
      c.path = Float64Array.from(c.path);
      buffers.push(c.path.buffer);
    }
    if (c.pathEdit && Array.isArray(c.pathEdit.insert)) {
      c.pathEdit.insert = Float64Array.from(c.pathEdit.insert);
      buffers.push(c.pathEdit.insert.buffer);
    }
  }
}

self.onmessage = async ({ data: { id, url, init } }) => {
  let response;
  try {
    response = await fetch(url, init);
  } catch (error) {
    self.postMessage({ id, failure: error.message });
    return;
  }
  const reply = await response.json().catch(() => ({}));
  const buffers = [];
  takePaths(reply, buffers);
  takePaths(reply.state, buffers);
  const { status, statusText, ok } = response;
  self.postMessage({ id, status, statusText, ok, reply }, buffers);
};
