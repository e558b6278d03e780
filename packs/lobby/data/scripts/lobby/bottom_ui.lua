-- The lobby pack's bottom bar: a hint line. Its height follows the window like the top bar's.
return function(element, screen)
  local bottom = {}
  local height = 56

  function bottom.OnSizeChanged(width, h)
    height = h < 640 and 40 or 56
  end
  function bottom.GetHeight() return height end

  return bottom
end
