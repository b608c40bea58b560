// A page that never answers a close request.
fetch("/probe/listening").catch(() => {});
