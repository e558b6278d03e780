-- The loading screens' level script where the client runs without its screens module (tools and
-- tests of other parts): the target opens as soon as its resources are in. The client itself
-- registers the native loader under this name, which takes precedence.
return function(element, screen)
  local level = {}
  function level.OnResourcesLoaded(name)
    local ok, message = pcall(SetCurrentScreen, name, true, true, true)
    if not ok then print("The loader could not open '" .. name .. "': " .. tostring(message)) end
  end
  return level
end
