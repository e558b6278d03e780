-- The shipped lobby's top bar: none, so it takes no height from the camera fit. A mounted
-- lobby pack brings its own copy of this file, which runs instead.
return function(element, screen)
  local bar = {}
  function bar.OnSizeChanged(width, height) end
  function bar.GetHeight() return 0 end
  return bar
end
