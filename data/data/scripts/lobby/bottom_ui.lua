-- The shipped lobby's bottom bar: none, so it takes no height from the camera fit. A mounted
-- lobby pack brings its own copy of this file, which runs instead.
return function(element, screen)
  return {OnSizeChanged = function(width, height) end, GetHeight = function() return 0 end}
end
