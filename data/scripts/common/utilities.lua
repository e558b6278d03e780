-- data/scripts/common/utilities.lua: the helper library's container operations. They act on Lua
-- tables in place and keep Lua's identity, so they are Lua; the text, node and bit helpers are
-- C++ (core/helpers/utilities.h). Running this chunk defines the globals.

-- Walks a container: a table's list part 1..#t in index order, then its other keys in the
-- table's own order; anything else (a userdata with __pairs) through pairs.
local function Walk(t)
    if type(t) ~= "table" then
        return pairs(t)
    end
    local n = #t
    local i = 0
    local key = nil
    return function()
        if i < n then
            i = i + 1
            return i, t[i]
        end
        local value
        repeat
            key, value = next(t, key)
        until key == nil or not (math.type(key) == "integer" and key >= 1 and key <= n)
        return key, value
    end
end

-- Calls func without arguments when it is a function.
function TryCallFunction(func)
    if type(func) == "function" then
        func()
    end
end

-- Calls func (value, ...) for each entry; the first result that is not nil (false too) ends the
-- walk and is returned. Nothing on an absent container.
function ForEachInTable(t, func, ...)
    if t == nil then
        return nil
    end
    for _, value in Walk(t) do
        local result = func(value, ...)
        if result ~= nil then
            return result
        end
    end
    return nil
end

-- The same with func (key, ...).
function ForEachIndexInTable(t, func, ...)
    if t == nil then
        return nil
    end
    for key in Walk(t) do
        local result = func(key, ...)
        if result ~= nil then
            return result
        end
    end
    return nil
end

function IsTableEmpty(t)
    return t == nil or next(t) == nil
end

-- Every entry draws a number in [0, 1); the largest draw wins, the earlier one on a tie.
function GetRandomFromTable(t)
    local best_value, best_draw = nil, -1
    for _, value in Walk(t) do
        local draw = math.random()
        if draw > best_draw then
            best_value, best_draw = value, draw
        end
    end
    return best_value
end

-- Removes from a every key whose value equals b's under the same key (Lua's ==: texts and
-- numbers by value, tables and objects by identity).
function SubtractTables(a, b)
    for key, value in pairs(a) do
        if b[key] == value then
            a[key] = nil   -- clearing a field during the walk is allowed
        end
    end
end

-- Copies into a every key of b that a lacks; a's own entries, false too, stay.
function SupplementTable(a, b)
    for key, value in pairs(b) do
        if a[key] == nil then
            a[key] = value
        end
    end
end

function GetTableCopy(source)
    local copy = {}
    for key, value in pairs(source) do
        copy[key] = value
    end
    return copy
end

function PushBackTable(a, b)
    local n, count = #a, #b   -- counted first, so a table appended to itself doubles once
    for i = 1, count do
        a[n + i] = b[i]
    end
end

function CopyArrayTable(source)
    return table.move(source, 1, #source, 1, {})
end

-- The values in the reverse of the walking order.
function GetReverseTable(t)
    local values = {}
    for _, value in Walk(t) do
        values[#values + 1] = value
    end
    local reversed, n = {}, #values
    for i = 1, n do
        reversed[i] = values[n + 1 - i]
    end
    return reversed
end

-- FindKeyRange (track, time): the two keys of track.keys that enclose time, as the very key
-- tables of the track; nil without keys. The same walk as the C++ FindKeyRange (core/helpers/utilities.h).
function FindKeyRange(track, time)
    local keys = track.keys
    local n = keys and #keys or 0
    if n == 0 then
        return nil
    end
    local first = nil
    for i = 1, n do
        local key = keys[i]
        if key.time < time and (first == nil or key.time > first.time) then
            first = key
        end
    end
    if first == nil then
        local smallest = keys[1]
        for i = 2, n do
            if keys[i].time < smallest.time then
                smallest = keys[i]
            end
        end
        return smallest, smallest
    end
    local candidate = nil
    for i = 1, n do
        local key = keys[i]
        if candidate == nil then
            if key.time > first.time then
                candidate = key
            end
        elseif key.time > time and key.time < candidate.time then
            candidate = key
        end
    end
    return first, candidate or first
end
